#pragma once

#include <cstddef>

namespace vortiq {

// A doubly linked list of object pointers that never owns its objects: removing an entry
// or destroying the list leaves the objects alone. Entries are reached through positions
// that stay valid until their own entry is removed; a null position is the end.
class CKXObList {
    struct Node;

public:
    using Position = Node*;

    CKXObList() = default;
    virtual ~CKXObList();

    CKXObList(const CKXObList&) = delete;
    CKXObList& operator=(const CKXObList&) = delete;

    // The new entry's position; null when memory ran out (the object is not added).
    Position AddHead(void* object);
    Position AddTail(void* object);
    // Before the entry at position; a null position adds at the head.
    Position InsertBefore(Position position, void* object);

    // The first entry holding object, searching after startAfter (from the head when
    // null); null when there is none.
    Position Find(const void* object, Position startAfter = nullptr) const;
    // The entry at a zero-based index; null when the index is out of range.
    Position FindIndex(int index) const;

    // Remove the first entry holding object; false when there is none.
    bool Remove(const void* object);
    // The removed entry's object; null on an empty list.
    void* RemoveHead();
    void* RemoveTail();
    void RemoveAt(Position position);
    void RemoveAll();

    Position GetHeadPosition() const { return m_pHead; }
    Position GetTailPosition() const { return m_pTail; }
    // The object at position; position moves to the next (previous) entry.
    void* GetNext(Position& position) const;
    void* GetPrev(Position& position) const;
    void* GetAt(Position position) const;
    // Null on an empty list.
    void* GetHead() const;
    void* GetTail() const;

    int GetCount() const { return m_nCount; }
    bool IsEmpty() const { return m_nCount == 0; }

private:
    struct Node {
        Node* pPrev = nullptr;
        Node* pNext = nullptr;
        void* pObject = nullptr;
    };

    Node* m_pHead = nullptr;
    Node* m_pTail = nullptr;
    int m_nCount = 0;
};

} // namespace vortiq
