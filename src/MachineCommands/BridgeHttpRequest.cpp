/*
 * Collects the values of matching headers in the order they are stored, comparing names without
 * regard to letter case.
 */
#include "MachineCommands/BridgeHttpRequest.h"

QStringList BridgeHttpRequest::headerValues(QStringView name) const
{
    QStringList values;
    for (const auto &[headerName, value] : headers) {
        if (headerName.compare(name, Qt::CaseInsensitive) == 0)
            values.append(value);
    }
    return values;
}
