/*
 * Keeps a doubly linked chain of nodes holding object pointers, with head, tail and count updated
 * by every insert and removal. Inserts allocate without throwing and report failure as a null
 * position. Every single-entry removal goes through RemoveAt, which relinks the neighbours and
 * frees the node but never its object.
 */
#include "core/KXObList.h"

#include <new>

namespace vortiq {

CKXObList::~CKXObList() {
    RemoveAll();
}

CKXObList::Position CKXObList::AddHead(void* object) {
    // Inserts before the current head; on an empty list InsertBefore falls through to AddTail,
    // which sets head and tail together.
    return InsertBefore(m_pHead, object);
}

CKXObList::Position CKXObList::AddTail(void* object) {
    // The list owns its nodes, never the objects in them.
    Node* node = new (std::nothrow) Node;
    if (!node) {
        return nullptr;
    }
    node->pObject = object;
    node->pPrev = m_pTail;
    if (m_pTail) {
        m_pTail->pNext = node;
    } else {
        m_pHead = node;
    }
    m_pTail = node;
    ++m_nCount;
    return node;
}

CKXObList::Position CKXObList::InsertBefore(Position position, void* object) {
    // A null position means the head, so InsertBefore(nullptr, x) and AddHead(x) are the same
    // call; only when the list is also empty does it append.
    if (!position) {
        position = m_pHead;
    }
    if (!position) {
        return AddTail(object);
    }
    Node* node = new (std::nothrow) Node;
    if (!node) {
        return nullptr;
    }
    node->pObject = object;
    node->pNext = position;
    node->pPrev = position->pPrev;
    if (position->pPrev) {
        position->pPrev->pNext = node;
    } else {
        m_pHead = node;
    }
    position->pPrev = node;
    ++m_nCount;
    return node;
}

CKXObList::Position CKXObList::Find(const void* object, Position startAfter) const {
    // Starting after startAfter lets a caller find every entry holding the same object by passing
    // the last hit back in.
    for (Node* node = startAfter ? startAfter->pNext : m_pHead; node; node = node->pNext) {
        if (node->pObject == object) {
            return node;
        }
    }
    return nullptr;
}

CKXObList::Position CKXObList::FindIndex(int index) const {
    // The check against m_nCount means the walk below never meets a null node; index 2 in a list
    // of 3 steps twice from the head.
    if (index < 0 || index >= m_nCount) {
        return nullptr;
    }
    Node* node = m_pHead;
    while (index-- > 0) {
        node = node->pNext;
    }
    return node;
}

bool CKXObList::Remove(const void* object) {
    Position position = Find(object);
    if (!position) {
        return false;
    }
    RemoveAt(position);
    return true;
}

void* CKXObList::RemoveHead() {
    if (!m_pHead) {
        return nullptr;
    }
    void* object = m_pHead->pObject;
    RemoveAt(m_pHead);
    return object;
}

void* CKXObList::RemoveTail() {
    if (!m_pTail) {
        return nullptr;
    }
    void* object = m_pTail->pObject;
    RemoveAt(m_pTail);
    return object;
}

void CKXObList::RemoveAt(Position position) {
    if (!position) {
        return;
    }
    if (position->pPrev) {
        position->pPrev->pNext = position->pNext;
    } else {
        m_pHead = position->pNext;
    }
    if (position->pNext) {
        position->pNext->pPrev = position->pPrev;
    } else {
        m_pTail = position->pPrev;
    }
    // The node is freed and its position becomes invalid; the object it held is left to the
    // caller.
    delete position;
    --m_nCount;
}

void CKXObList::RemoveAll() {
    Node* node = m_pHead;
    while (node) {
        Node* next = node->pNext;
        delete node;
        node = next;
    }
    m_pHead = nullptr;
    m_pTail = nullptr;
    m_nCount = 0;
}

void* CKXObList::GetNext(Position& position) const {
    // Expects a non-null position; after the last entry the position becomes null, which ends a
    // walk.
    void* object = position->pObject;
    position = position->pNext;
    return object;
}

void* CKXObList::GetPrev(Position& position) const {
    void* object = position->pObject;
    position = position->pPrev;
    return object;
}

void* CKXObList::GetAt(Position position) const {
    return position->pObject;
}

void* CKXObList::GetHead() const {
    return m_pHead ? m_pHead->pObject : nullptr;
}

void* CKXObList::GetTail() const {
    return m_pTail ? m_pTail->pObject : nullptr;
}

} // namespace vortiq
