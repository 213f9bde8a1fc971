// A load order of module names that answers "where does this name stand"
// and moves or inserts an entry by position in O(log n) expected time, where
// a QStringList scans and shifts. Resume preparation keeps the record's
// `modules` in one while it resolves dependencies and writes it back as a
// list once it is done.
//
// The entries form an implicit treap: a binary tree in list order whose
// subtrees know their sizes, kept balanced by random priorities, and whose
// nodes know their parents, so that a node's position is counted on the way
// up to the root. Beside it, an index from each name to the node of its
// first occurrence.
#pragma once

#include <QHash>
#include <QString>
#include <QStringList>
#include <QtGlobal>

#include <vector>

class LoadOrder
{
public:
    explicit LoadOrder(const QStringList& names = QStringList())
    {
        m_nodes.reserve(static_cast<size_t>(names.size()));
        m_first.reserve(names.size());
        for (const QString& name : names)
            append(name);
    }

    int size() const { return static_cast<int>(m_nodes.size()); }
    bool contains(const QString& name) const { return m_first.contains(name); }

    // Position of the first occurrence of `name`, or -1.
    int indexOf(const QString& name) const
    {
        const auto it = m_first.constFind(name);
        return it == m_first.cend() ? -1 : positionOf(*it);
    }

    void append(const QString& name) { insert(size(), name); }

    // Inserts `name` before the entry at `at` (0 to size()).
    void insert(int at, const QString& name)
    {
        Q_ASSERT(at >= 0 && at <= size());
        const int node = newNode(name);
        auto first = m_first.find(name);
        if (first == m_first.end())
            m_first.insert(name, node);
        else if (at <= positionOf(*first))
            *first = node;
        int before, after;
        split(m_root, at, before, after);
        setRoot(merge(merge(before, node), after));
    }

    // As QList::move, towards the front only (`to` <= `from`): the entry at
    // `from` ends at `to` and the entries from `to` on move one place back.
    // Moving to the front keeps every first occurrence first, unless the
    // moved entry passes the first occurrence of its own name, which it then
    // becomes.
    void move(int from, int to)
    {
        Q_ASSERT(to >= 0 && to <= from && from < size());
        if (to == from)
            return;
        int before, rest, between, moved, after;
        split(m_root, to, before, rest);
        split(rest, from - to, between, rest);
        split(rest, 1, moved, after);
        setRoot(merge(merge(before, moved), merge(between, after)));
        int& first = m_first[m_nodes[moved].name];
        if (first != moved && positionOf(first) > to)
            first = moved;
    }

    QStringList toList() const
    {
        QStringList list;
        list.reserve(size());
        std::vector<int> path; // the nodes whose left subtree is being listed
        int node = m_root;
        while (node >= 0 || !path.empty()) {
            while (node >= 0) {
                path.push_back(node);
                node = m_nodes[node].left;
            }
            node = path.back();
            path.pop_back();
            list.append(m_nodes[node].name);
            node = m_nodes[node].right;
        }
        return list;
    }

private:
    struct Node
    {
        QString name;
        quint32 priority;
        int size = 1;
        int left = -1;
        int right = -1;
        int parent = -1;
    };

    int sizeOf(int node) const { return node < 0 ? 0 : m_nodes[node].size; }

    int positionOf(int node) const
    {
        int position = sizeOf(m_nodes[node].left);
        for (int parent = m_nodes[node].parent; parent >= 0;
             node = parent, parent = m_nodes[node].parent) {
            if (m_nodes[parent].right == node)
                position += sizeOf(m_nodes[parent].left) + 1;
        }
        return position;
    }

    int newNode(const QString& name)
    {
        // xorshift32: a fixed sequence, so every run builds the same tree.
        m_random ^= m_random << 13;
        m_random ^= m_random >> 17;
        m_random ^= m_random << 5;
        Node node;
        node.name = name;
        node.priority = m_random;
        m_nodes.push_back(node);
        return size() - 1;
    }

    // Recounts a node after its children changed and adopts them.
    void update(int node)
    {
        Node& n = m_nodes[node];
        n.size = 1 + sizeOf(n.left) + sizeOf(n.right);
        if (n.left >= 0)
            m_nodes[n.left].parent = node;
        if (n.right >= 0)
            m_nodes[n.right].parent = node;
    }

    void setRoot(int node)
    {
        m_root = node;
        if (node >= 0)
            m_nodes[node].parent = -1;
    }

    // Splits the tree under `node` into its first `count` entries and the
    // rest. The recursion is as deep as the tree, O(log n) expected.
    void split(int node, int count, int& first, int& rest)
    {
        if (node < 0) {
            first = rest = -1;
            return;
        }
        Node& n = m_nodes[node];
        const int left = sizeOf(n.left);
        if (count <= left) {
            split(n.left, count, first, n.left);
            rest = node;
        } else {
            split(n.right, count - left - 1, n.right, rest);
            first = node;
        }
        update(node);
        if (first >= 0)
            m_nodes[first].parent = -1;
        if (rest >= 0)
            m_nodes[rest].parent = -1;
    }

    // Joins two trees, every entry of `first` before every entry of `rest`.
    int merge(int first, int rest)
    {
        if (first < 0)
            return rest;
        if (rest < 0)
            return first;
        if (m_nodes[first].priority > m_nodes[rest].priority) {
            const int right = merge(m_nodes[first].right, rest);
            m_nodes[first].right = right;
            update(first);
            return first;
        }
        const int left = merge(first, m_nodes[rest].left);
        m_nodes[rest].left = left;
        update(rest);
        return rest;
    }

    std::vector<Node> m_nodes;
    QHash<QString, int> m_first;
    int m_root = -1;
    quint32 m_random = 2463534242u;
};
