// A load order of module names that answers "which of two entries comes
// first" and moves or inserts an entry before another in constant amortized
// time, where a QStringList scans for positions and shifts its entries.
// Resume preparation keeps the record's `modules` in one while it resolves
// dependencies, with its own index from names to nodes, and writes it back as
// a list once it is done. Nodes are numbered 1, 2, ... as they are added.
//
// The entries form a linked list whose nodes carry increasing integer labels
// (order maintenance after Bender et al., "Two simplified algorithms for
// maintaining order in a list", 2002): a new node takes a label between its
// neighbours', and where they leave none, the smallest enclosing range of
// labels that is sparse enough is relabelled evenly.
#pragma once

#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <cmath>
#include <vector>

class LoadOrder
{
public:
    explicit LoadOrder(const QStringList& names = QStringList())
    {
        m_nodes.reserve(static_cast<size_t>(names.size()) + 1);
        m_nodes.push_back(Node()); // the head, before every entry
        for (const QString& name : names)
            append(name);
    }

    int size() const { return static_cast<int>(m_nodes.size()) - 1; }

    const QString& nameOf(int node) const { return m_nodes[node].name; }

    // Whether node `a` stands before node `b`.
    bool precedes(int a, int b) const { return m_nodes[a].label < m_nodes[b].label; }

    // A node's position, counted from the front: linear, meant for the log
    // lines, which print the whole order anyway.
    int positionOf(int node) const
    {
        int position = 0;
        for (int n = m_nodes[0].next; n != node; n = m_nodes[n].next)
            ++position;
        return position;
    }

    // Each returns the new node.
    int append(const QString& name) { return link(newNode(name), m_last); }
    int insertBefore(int node, const QString& name)
    {
        return link(newNode(name), m_nodes[node].prev);
    }

    // Moves node `moved` to just before node `node`, which stands before it.
    void moveBefore(int moved, int node)
    {
        Q_ASSERT(precedes(node, moved));
        Node& m = m_nodes[moved];
        m_nodes[m.prev].next = m.next;
        if (m.next >= 0)
            m_nodes[m.next].prev = m.prev;
        else
            m_last = m.prev;
        link(moved, m_nodes[node].prev);
    }

    // The names front to back, for a range-for.
    class const_iterator
    {
    public:
        const_iterator(const LoadOrder* order, int node) : m_order(order), m_node(node) { }
        const QString& operator*() const { return m_order->m_nodes[m_node].name; }
        const_iterator& operator++()
        {
            m_node = m_order->m_nodes[m_node].next;
            return *this;
        }
        bool operator!=(const const_iterator& other) const { return m_node != other.m_node; }

    private:
        const LoadOrder* m_order;
        int m_node;
    };
    const_iterator begin() const { return { this, m_nodes[0].next }; }
    const_iterator end() const { return { this, -1 }; }

    QStringList toList() const
    {
        QStringList list;
        list.reserve(size());
        for (int n = m_nodes[0].next; n >= 0; n = m_nodes[n].next)
            list.append(m_nodes[n].name);
        return list;
    }

private:
    // Labels stay below 2^62; appends step by 2^32, so that about a billion
    // of them fit before the end of the range has to be shared out.
    static constexpr int LABEL_BITS = 62;
    static constexpr quint64 LABEL_END = quint64(1) << LABEL_BITS;
    static constexpr quint64 APPEND_STEP = quint64(1) << 32;

    struct Node
    {
        QString name;
        quint64 label = 0;
        int prev = -1;
        int next = -1;
    };

    int newNode(const QString& name)
    {
        Node node;
        node.name = name;
        m_nodes.push_back(node);
        return size();
    }

    quint64 labelAfter(int node) const
    {
        const int next = m_nodes[node].next;
        return next < 0 ? LABEL_END : m_nodes[next].label;
    }

    // Links a node that is in no list in just after `after` and labels it.
    int link(int node, int after)
    {
        if (labelAfter(after) - m_nodes[after].label < 2)
            relabelAround(after);
        const quint64 low = m_nodes[after].label;
        const quint64 gap = labelAfter(after) - low;
        Node& n = m_nodes[node];
        n.label = low + (m_nodes[after].next < 0 ? qMin(gap / 2, APPEND_STEP) : gap / 2);
        n.prev = after;
        n.next = m_nodes[after].next;
        m_nodes[after].next = node;
        if (n.next >= 0)
            m_nodes[n.next].prev = node;
        else
            m_last = node;
        return node;
    }

    // Makes room after `node`: finds the smallest aligned range of labels
    // around its label whose nodes, one more counted, are sparse enough for
    // the range's size, and spreads those nodes evenly over it. Sparser
    // thresholds for smaller ranges keep the work amortized O(log n).
    void relabelAround(int node)
    {
        int first = node;
        int last = node;
        int count = 1;
        for (int bits = 1; bits <= LABEL_BITS; ++bits) {
            const quint64 span = quint64(1) << bits;
            const quint64 base = m_nodes[node].label & ~(span - 1);
            while (m_nodes[first].prev >= 0 && m_nodes[m_nodes[first].prev].label >= base) {
                first = m_nodes[first].prev;
                ++count;
            }
            while (m_nodes[last].next >= 0 && m_nodes[m_nodes[last].next].label - base < span) {
                last = m_nodes[last].next;
                ++count;
            }
            // Density limit (1/1.5)^bits, for the nodes and the one to come;
            // the whole range always has room, as nodes are counted in ints.
            const quint64 spacing = span / quint64(count + 1);
            if (bits == LABEL_BITS || double(count + 1) <= std::pow(2.0 / 1.5, bits)) {
                quint64 label = base;
                for (int n = first;; n = m_nodes[n].next) {
                    m_nodes[n].label = label;
                    label += spacing;
                    if (n == last)
                        break;
                }
                return;
            }
        }
        Q_UNREACHABLE();
    }

    std::vector<Node> m_nodes;
    int m_last = 0;
};
