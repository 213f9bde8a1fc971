// The floor of the desk host's --check: the same device description read
// with Qt's JSON classes, the resume activity's load order found by one
// iterative depth-first sort over a name index, and the load order, the
// missing modules and the cycles printed as the report prints them. It
// shares no code with the library or the host, so what --check spends above
// it is the host's and the sequencer's own.
//   zud_check_floor FILE
#include <QByteArray>
#include <QFile>
#include <QHash>
#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>
#include <QString>
#include <QStringList>
#include <QTextStream>
#include <QVector>

#include <cstdio>

namespace {

struct Module
{
    QString name;
    QString loadName;
    QStringList dependModules;
    QStringList dependServices;
};

QStringList strings(const QJsonValue& value)
{
    QStringList list;
    for (const QJsonValue& v : value.toArray())
        list.append(v.toString());
    return list;
}

QString quoted(const QString& s)
{
    return QLatin1Char('"') + s + QLatin1Char('"');
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 2) {
        std::fprintf(stderr, "usage: zud_check_floor FILE\n");
        return 2;
    }
    QFile file(QString::fromLocal8Bit(argv[1]));
    if (!file.open(QIODevice::ReadOnly)) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 2;
    }
    QJsonParseError error;
    const QJsonObject root = QJsonDocument::fromJson(file.readAll(), &error).object();
    if (error.error != QJsonParseError::NoError) {
        std::fprintf(stderr, "%s: %s\n", argv[1], qPrintable(error.errorString()));
        return 2;
    }

    QVector<Module> modules;
    QHash<QString, int> index; // the first record of a name counts
    for (const QJsonValue& v : root.value(QLatin1String("modules")).toArray()) {
        const QJsonObject o = v.toObject();
        Module m { o.value(QLatin1String("name")).toString(),
            o.value(QLatin1String("loadName")).toString(),
            strings(o.value(QLatin1String("dependModules"))),
            strings(o.value(QLatin1String("dependServices"))) };
        if (!index.contains(m.name))
            index.insert(m.name, modules.size());
        modules.append(std::move(m));
    }
    const QString activity = root.value(QLatin1String("resumeActivity")).toString();
    QStringList roots;
    for (const QJsonValue& v : root.value(QLatin1String("activities")).toArray()) {
        const QJsonObject o = v.toObject();
        if (o.value(QLatin1String("name")).toString() == activity) {
            roots = strings(o.value(QLatin1String("dependModules")));
            break;
        }
    }

    // Post-order: every dependency before the module that names it; a
    // dependency met while its module is on the path closes a cycle.
    enum State : char { New, OnPath, Done };
    QVector<char> state(modules.size(), New);
    QVector<int> pathAt(modules.size(), -1); // a module's place on the stack
    QStringList cycles; // written as the report writes them: a long one by its ends
    QStringList missing;
    QHash<QString, bool> missingSeen;
    QVector<int> order;
    order.reserve(modules.size());
    struct Frame
    {
        int module;
        int next;
    };
    QVector<Frame> stack;
    auto visit = [&](const QString& name) {
        const auto at = index.constFind(name);
        if (at == index.constEnd()) {
            if (!missingSeen.contains(name)) {
                missingSeen.insert(name, true);
                missing.append(name);
            }
            return;
        }
        if (state[*at] == OnPath) {
            const int first = pathAt[*at];
            const int length = stack.size() - first;
            QString text;
            for (int i = first; i < stack.size(); ++i) {
                if (length > 10 && i == first + 4) {
                    text += QStringLiteral("... (%1 more) -> ").arg(length - 5);
                    i = stack.size() - 1;
                }
                text += modules.at(stack.at(i).module).name + QLatin1String(" -> ");
            }
            cycles.append(text + name);
        }
        if (state[*at] != New)
            return;
        state[*at] = OnPath;
        pathAt[*at] = stack.size();
        stack.append({ *at, 0 });
    };
    for (const QString& root : roots) {
        visit(root);
        while (!stack.isEmpty()) {
            Frame& top = stack.last();
            const QStringList& deps = modules.at(top.module).dependModules;
            if (top.next < deps.size()) {
                const QString& dep = deps.at(top.next++);
                visit(dep); // may grow the stack: `top` is not used after it
                continue;
            }
            state[top.module] = Done;
            order.append(top.module);
            stack.removeLast();
        }
    }

    QTextStream out(stdout);
    out << "Resume activity " << quoted(activity) << ": load order (" << order.size()
        << " modules):\n";
    for (int i = 0; i < order.size(); ++i) {
        const Module& m = modules.at(order.at(i));
        out << "    " << (i + 1) << ". " << m.name << "  load " << quoted(m.loadName);
        if (!m.dependServices.isEmpty()) {
            out << ", services (";
            for (int s = 0; s < m.dependServices.size(); ++s)
                out << (s ? ", " : "") << quoted(m.dependServices.at(s));
            out << ')';
        }
        out << '\n';
    }
    out << "  missing modules: ";
    for (int i = 0; i < missing.size(); ++i)
        out << (i ? ", " : "") << quoted(missing.at(i));
    out << "\n  cycles cut: " << cycles.join(QLatin1String("; ")) << '\n';
    return 0;
}
