// Writes the task-list route's reply of the task benches to a file:
//     bench_task_list_reply COUNT FILE
// The stall bench has it made here, as a real backend's would be made
// elsewhere: building 50,000 tasks' JSON in the bench's own process leaves
// its freed pages in the heap the program's memory is measured in.
#include "BenchTasks.h"

#include <QCoreApplication>
#include <QFile>

#include <cstdio>

int main(int argc, char *argv[])
{
    QCoreApplication application(argc, argv);
    const QStringList arguments = QCoreApplication::arguments();
    bool counted = false;
    const int count = arguments.size() == 3 ? arguments.at(1).toInt(&counted) : 0;
    if (!counted || count < 0) {
        std::fprintf(stderr, "usage: bench_task_list_reply COUNT FILE\n");
        return 2;
    }
    QFile file(arguments.at(2));
    const QByteArray reply = BenchTasks::taskListReply(count);
    if (!file.open(QIODevice::WriteOnly | QIODevice::Truncate) || file.write(reply) != reply.size()) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(file.fileName()));
        return 1;
    }
    return 0;
}
