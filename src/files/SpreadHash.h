#pragma once
// A hash of many keys spread by the key's hash over many small ones: one
// QHash that grows to 100,000 keys now and then rehashes all of them in one
// go (milliseconds in a single turn of the event loop); here only the
// small part that grows does.

#include <QHash>
#include <array>

template <typename Key, typename T>
class SpreadHash
{
public:
    // Null when the key is absent.
    const T *find(const Key &key) const
    {
        const QHash<Key, T> &part = partOf(key);
        const auto it = part.constFind(key);
        return it == part.cend() ? nullptr : &*it;
    }
    // False (and nothing changed) when the key is there already.
    bool insertNew(const Key &key, const T &value)
    {
        QHash<Key, T> &part = m_parts[qHash(key) % m_parts.size()];
        if (part.contains(key))
            return false;
        part.insert(key, value);
        return true;
    }
    void clear() { m_parts.fill({}); }

private:
    const QHash<Key, T> &partOf(const Key &key) const { return m_parts[qHash(key) % m_parts.size()]; }

    std::array<QHash<Key, T>, 64> m_parts;
};
