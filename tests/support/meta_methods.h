// Checking a class's own signals and slots against the order, kinds and
// signatures its users rely on.
#pragma once

#include <QByteArray>
#include <QList>
#include <QMetaMethod>
#include <QtTest>

namespace testsupport {

struct ExpectedMethod
{
    QMetaMethod::MethodType type;
    const char* signature;
    QList<QByteArray> parameterNames;
};

// The methods the class itself declares, in index order: kind, signature,
// public access, no result, parameter names. Check QTest::currentTestFailed()
// after it.
inline void verifyOwnMethods(const QMetaObject& mo, const QList<ExpectedMethod>& expected)
{
    QCOMPARE(mo.methodCount() - mo.methodOffset(), expected.size());
    for (int i = 0; i < expected.size(); ++i) {
        const QMetaMethod m = mo.method(mo.methodOffset() + i);
        QCOMPARE(m.methodSignature(), QByteArray(expected.at(i).signature));
        QCOMPARE(m.methodType(), expected.at(i).type);
        QCOMPARE(m.access(), QMetaMethod::Public);
        QCOMPARE(m.parameterNames(), expected.at(i).parameterNames);
        QCOMPARE(m.typeName(), "void");
    }
}

} // namespace testsupport
