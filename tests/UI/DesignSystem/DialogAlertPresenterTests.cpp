/*
 * Shows an alert through DialogAlertPresenter and checks the message box it raises. The title, the
 * text, the default button and the button count should come from the request. The callback should
 * get the index of the button that ends the box, once. Each test finds the box by scanning the
 * visible top-level windows, so only one box should show at a time.
 */
#include "UI/DesignSystem/DialogAlertPresenter.h"

#include <QApplication>
#include <QMessageBox>
#include <QPushButton>
#include <QTest>

class DialogAlertPresenterTests : public QObject
{
    Q_OBJECT

private:
    // Returns the first visible QMessageBox among the top-level windows, or null when none shows.
    // The tests use null to tell that the box has closed.
    static QMessageBox *shownBox()
    {
        for (QWidget *widget : QApplication::topLevelWidgets()) {
            if (auto *box = qobject_cast<QMessageBox *>(widget); box && box->isVisible())
                return box;
        }
        return nullptr;
    }

private Q_SLOTS:
    void answersWithTheChosenButtonOnce()
    {
        DialogAlertPresenter presenter;
        QList<int> answers;
        presenter.present({AlertRequest::Style::Warning, QStringLiteral("Relaunch Required"), QStringLiteral("Why"),
                           {QStringLiteral("Relaunch Now"), QStringLiteral("Later")}},
                          [&answers](int index) { answers.append(index); });
        QMessageBox *box = shownBox();
        QVERIFY(box);
        QCOMPARE(box->windowTitle(), QStringLiteral("Relaunch Required"));
        QCOMPARE(box->text(), QStringLiteral("Why"));
        // The first button of the request is expected to be the default one.
        QCOMPARE(box->defaultButton()->text(), QStringLiteral("Relaunch Now"));
        QCOMPARE(box->buttons().size(), 2);
        for (QAbstractButton *button : box->buttons()) {
            if (button->text() == QStringLiteral("Later"))
                button->click();
        }
        // Later is the second button, so the answer is index 1. After the box has gone, the
        // answers are checked again, to make sure closing it did not answer a second time.
        QTRY_COMPARE(answers, QList<int>{1});
        QTRY_VERIFY(!shownBox());
        QCOMPARE(answers, QList<int>{1});
    }

    void escapeAnswersWithTheLastButton()
    {
        DialogAlertPresenter presenter;
        QList<int> answers;
        presenter.present({AlertRequest::Style::Critical, QStringLiteral("Denied"), QString(),
                           {QStringLiteral("Open System Settings"), QStringLiteral("Cancel")}},
                          [&answers](int index) { answers.append(index); });
        QMessageBox *box = shownBox();
        QVERIFY(box);
        // Escape should answer with the last button, here Cancel at index 1, as if it were
        // pressed.
        QTest::keyClick(box, Qt::Key_Escape);
        QTRY_COMPARE(answers, QList<int>{1});
    }
};

QTEST_MAIN(DialogAlertPresenterTests)
#include "DialogAlertPresenterTests.moc"
