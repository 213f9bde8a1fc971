#pragma once

#include "activity_outcome_p.h"
#include "load_order_p.h"
#include "resume_info.h"

#include "platform_p.h"

#include <QHash>
#include <QList>
#include <QString>
#include <QStringList>

#include <algorithm>
#include <utility>
#include <vector>

// What resolving modules looks up once per module and per dependency, kept
// beside the caller's lists so that no lookup scans them: per name, its first
// record in the module list, whether `parsed` holds it and its first place in
// the load order, all found with one hash lookup. `parsed` and
// `dModuleInfos` are written as the resolution goes; the load order goes back
// into the record's `modules` when the resolution ends.
class Resolution
{
public:
    struct Name
    {
        const vxappframework::_ModuleInfo* record = nullptr;
        int node = -1;
        bool parsed = false;
        int pathDepth = -1; // its frame while its dependencies are expanded
    };

    Resolution(const QList<vxappframework::_ModuleInfo>& moduleList, QStringList& parsed,
        _ResumeActivityInfo& info)
        : m_moduleList(moduleList),
          m_parsed(parsed),
          m_info(info)
    {
        m_slots.reserve(moduleList.size() + info.modules.size());
        m_names.reserve(static_cast<size_t>(moduleList.size() + info.modules.size()));
        // From the back, so that the first record of a name is the one kept.
        for (auto it = moduleList.crbegin(); it != moduleList.crend(); ++it)
            at(slot(it->name)).record = &*it;
        for (const QString& name : parsed)
            at(slot(name)).parsed = true;
        for (const QString& name : info.modules) {
            const int node = m_order.append(name);
            Name& known = at(slot(name));
            if (known.node < 0)
                known.node = node;
        }
    }
    // The record holds the load order as a list: written back once, when
    // the resolution ends.
    ~Resolution()
    {
        if (m_orderChanged)
            m_info.modules = m_order.toList();
        // Into the ordered map in key order, each at its end: no search of
        // the tree per module, whose every step compares two names.
        std::sort(m_records.begin(), m_records.end(),
            [](const Record& a, const Record& b) { return a.first < b.first; });
        for (Record& record : m_records)
            m_info.dModuleInfos.insert(
                m_info.dModuleInfos.cend(), record.first, std::move(record.second));
    }

    Resolution(const Resolution&) = delete;
    Resolution& operator=(const Resolution&) = delete;

    bool isFor(const QList<vxappframework::_ModuleInfo>& moduleList, const QStringList& parsed,
        const _ResumeActivityInfo* info) const
    {
        return &moduleList == &m_moduleList && &parsed == &m_parsed && info == &m_info;
    }

    // The entry of a name, added when it is new. Adding an entry may move the
    // others: keep slots across additions, not references.
    int slot(const QString& name)
    {
        int& stored = m_slots[name]; // slot + 1, 0 for a new name
        if (stored == 0) {
            m_names.emplace_back();
            stored = static_cast<int>(m_names.size());
        }
        return stored - 1;
    }
    Name& at(int slot) { return m_names[static_cast<size_t>(slot)]; }

    // A module's record, entered in the record's map when the resolution
    // ends (under that name, replacing an entry of the name).
    void addRecord(const QString& name, QSharedPointer<_DependModuleInfo> record)
    {
        m_records.emplace_back(name, std::move(record));
    }

    void setParsed(int slot, const QString& name)
    {
        m_parsed.append(name);
        at(slot).parsed = true;
    }

    // Where the expansion notes what it decides; null: nowhere.
    void setOutcome(ActivityOutcome* outcome) { m_outcome = outcome; }
    ActivityOutcome* outcome() const { return m_outcome; }

    const LoadOrder& order() const { return m_order; }
    LoadOrder& changeOrder()
    {
        m_orderChanged = true;
        return m_order;
    }

private:
    const QList<vxappframework::_ModuleInfo>& m_moduleList;
    QStringList& m_parsed;
    _ResumeActivityInfo& m_info;
    QHash<QString, int> m_slots;
    std::vector<Name> m_names;
    LoadOrder m_order;
    bool m_orderChanged = false;
    ActivityOutcome* m_outcome = nullptr;
    using Record = std::pair<QString, QSharedPointer<_DependModuleInfo>>;
    std::vector<Record> m_records; // one per name: a name is recorded once
};
