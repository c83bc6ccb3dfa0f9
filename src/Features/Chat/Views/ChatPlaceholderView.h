#pragma once

#include <QWidget>

// Stands in for the chat screen of the chat tab until the chat conversation is built.
class ChatPlaceholderView : public QWidget
{
    Q_OBJECT

public:
    explicit ChatPlaceholderView(QWidget *parent = nullptr);
};
