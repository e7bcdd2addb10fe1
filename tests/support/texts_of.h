#pragma once

#include <QList>
#include <QString>
#include <QStringList>

namespace vellora::test {

// One text member of every value, in order: textsOf(todos, &Todo::id).
template<typename T>
QStringList textsOf(const QList<T> &values, QString T::*member)
{
    QStringList texts;
    texts.reserve(values.size());
    for (const T &value : values)
        texts.append(value.*member);
    return texts;
}

} // namespace vellora::test
