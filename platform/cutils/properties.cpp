// In-process property store with the device's rules for keys and values.
// Keys are plain map keys: nothing here ever touches the file system.
#include <cutils/properties.h>
#include <platformsim/platformsim.h>

#include <QHash>
#include <mutex>
#include <QSet>
#include <cstring>
#include <map>

namespace {

// The mutex guards all the fields; calls are recorded and watchers run only after it is released.
struct Store
{
    std::mutex mutex;
    QHash<QByteArray, QByteArray> values;
    // Counts the coming sets to refuse, whatever their key; accept() counts it down.
    int failNext = 0;
    QSet<QByteArray> failing;
    // Ordered by id, so watchers are called in the order they were added.
    std::map<int, platformsim::PropertyWatcher> watchers;
    int nextWatcher = 1;
};

Store& store()
{
    static Store s;
    return s;
}

// Accepts "ro.sdkstep0.start" but refuses an empty key, ".a", "a." and "a..b".
bool validKey(const QByteArray& key)
{
    if (key.isEmpty() || key.startsWith('.') || key.endsWith('.') || key.contains(".."))
        return false;
    for (char c : key) {
        const bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')
            || c == '.' || c == '-' || c == '_' || c == ':' || c == '@';
        if (!ok)
            return false;
    }
    return true;
}

bool readOnly(const QByteArray& key)
{
    return key.startsWith("ro.");
}

// Takes the store's decision; the caller holds the lock.
bool accept(Store& s, const QByteArray& key, const QByteArray& value)
{
    // Tested first, so a set that would be refused anyway also uses up one planned failure.
    if (s.failNext > 0) {
        --s.failNext;
        return false;
    }
    if (s.failing.contains(key) || !validKey(key))
        return false;
    // Leaves room for the terminating zero: 91 bytes pass and 92 are refused, except for "ro."
    // keys, which have no limit here.
    if (value.size() >= PROPERTY_VALUE_MAX && !readOnly(key))
        return false;
    // A "ro." key can be written once; later sets fail while it holds a value.
    if (readOnly(key) && s.values.contains(key))
        return false;
    return true;
}

} // namespace

extern "C" int property_get(const char* key, char* value, const char* default_value)
{
    const QByteArray k(key ? key : "");
    QByteArray v;
    {
        std::lock_guard<std::mutex> lock(store().mutex);
        v = store().values.value(k);
    }
    if (v.isEmpty())
        v = QByteArray(default_value ? default_value : "");
    // A longer "ro." value is cut to 91 bytes, which puts the zero in the last byte of the buffer.
    // The cut length is returned.
    const int length = qMin(v.size(), PROPERTY_VALUE_MAX - 1);
    if (value) {
        std::memcpy(value, v.constData(), static_cast<size_t>(length));
        value[length] = '\0';
    }
    platformsim::recordCall(QStringLiteral("property_get"),
        { QString::fromUtf8(k), QString::fromUtf8(default_value ? default_value : "") },
        QString::fromUtf8(v.left(length)));
    return length;
}

extern "C" int property_set(const char* key, const char* value)
{
    const QByteArray k(key ? key : "");
    const QByteArray v(value ? value : "");
    std::map<int, platformsim::PropertyWatcher> watchers;
    bool ok;
    {
        Store& s = store();
        std::lock_guard<std::mutex> lock(s.mutex);
        // A null key is refused before accept() runs and so uses up no planned failure.
        ok = key && accept(s, k, v);
        if (ok) {
            // An empty value removes the key, so a "ro." key set to empty can still be written
            // later.
            if (v.isEmpty())
                s.values.remove(k);
            else
                s.values.insert(k, v);
            // Copied so that watchers run without the lock and may set properties or remove
            // watchers themselves. After a refused set the copy stays empty and nobody is told.
            watchers = s.watchers;
        }
    }
    const int result = ok ? 0 : -1;
    // Recorded before the watchers run, so calls they make follow this one in the record.
    platformsim::recordCall(
        QStringLiteral("property_set"), { QString::fromUtf8(k), QString::fromUtf8(v) }, result);
    for (auto& w : watchers)
        w.second(QString::fromUtf8(k), QString::fromUtf8(v));
    return result;
}

namespace platformsim {

// Bypasses accept(), the call record and the watchers, so it can also replace a "ro." value.
void presetProperty(const QString& key, const QString& value)
{
    std::lock_guard<std::mutex> lock(store().mutex);
    if (value.isEmpty())
        store().values.remove(key.toUtf8());
    else
        store().values.insert(key.toUtf8(), value.toUtf8());
}

bool hasProperty(const QString& key)
{
    std::lock_guard<std::mutex> lock(store().mutex);
    return store().values.contains(key.toUtf8());
}

// Gives the stored value uncut and without a default, unlike property_get().
QString propertyValue(const QString& key)
{
    std::lock_guard<std::mutex> lock(store().mutex);
    return QString::fromUtf8(store().values.value(key.toUtf8()));
}

void failNextPropertySets(int count)
{
    std::lock_guard<std::mutex> lock(store().mutex);
    // Replaces the remaining count rather than adding to it; a negative count means none.
    store().failNext = qMax(0, count);
}

void failPropertySets(const QString& key, bool fail)
{
    std::lock_guard<std::mutex> lock(store().mutex);
    if (fail)
        store().failing.insert(key.toUtf8());
    else
        store().failing.remove(key.toUtf8());
}

int addPropertyWatcher(PropertyWatcher watcher)
{
    std::lock_guard<std::mutex> lock(store().mutex);
    // Ids start at 1 and are not reused, even after a removal or a reset.
    const int id = store().nextWatcher++;
    store().watchers.emplace(id, std::move(watcher));
    return id;
}

void removePropertyWatcher(int id)
{
    std::lock_guard<std::mutex> lock(store().mutex);
    store().watchers.erase(id);
}

// Watchers stay registered; their owners remove them by id.
void resetProperties()
{
    std::lock_guard<std::mutex> lock(store().mutex);
    Store& s = store();
    s.values.clear();
    s.failNext = 0;
    s.failing.clear();
}

} // namespace platformsim
