// mm_tree: the ordered index the memory manager keeps its free areas in.
//
// A treap over nodes named by nonzero 32-bit ids (0 is the empty tree). The
// nodes live wherever the caller keeps them (inside the free areas of the
// resident pages, or in a table of the space); Ops says where their two
// links are and what their key is, and keys must be distinct. A node's
// priority is a hash of its id, so the shape depends only on the ids and
// keys held, and every operation is expected logarithmic with no memory of
// its own.
#pragma once

#include <cstdint>

template <class Ops>
struct MmTree {
  using Key = typename Ops::Key;

  static uint32_t priority(uint32_t id) {
    id ^= id >> 16;
    id *= 0x7FEB352Du;
    id ^= id >> 15;
    id *= 0x846CA68Bu;
    return id ^ (id >> 16);
  }

  // Splits t into the nodes with keys below k (into l) and the rest (into r).
  static void split(uint32_t t, const Key& k, uint32_t& l, uint32_t& r) {
    if (!t) {
      l = r = 0;
    } else if (Ops::key(t) < k) {
      split(Ops::right(t), k, Ops::right(t), r);
      l = t;
    } else {
      split(Ops::left(t), k, l, Ops::left(t));
      r = t;
    }
  }

  // Joins two trees, every key of a below every key of b.
  static uint32_t join(uint32_t a, uint32_t b) {
    if (!a) return b;
    if (!b) return a;
    if (priority(a) > priority(b)) {
      Ops::right(a) = join(Ops::right(a), b);
      return a;
    }
    Ops::left(b) = join(a, Ops::left(b));
    return b;
  }

  static void insert(uint32_t& root, uint32_t x) {
    Key k = Ops::key(x);
    uint32_t p = priority(x);
    uint32_t* link = &root;
    while (*link && priority(*link) >= p) link = k < Ops::key(*link) ? &Ops::left(*link) : &Ops::right(*link);
    split(*link, k, Ops::left(x), Ops::right(x));
    *link = x;
  }

  // x must be in the tree.
  static void erase(uint32_t& root, uint32_t x) {
    Key k = Ops::key(x);
    uint32_t* link = &root;
    while (*link != x) link = k < Ops::key(*link) ? &Ops::left(*link) : &Ops::right(*link);
    *link = join(Ops::left(x), Ops::right(x));
  }

  // Removes the node with the smallest key and answers it, 0 when empty.
  static uint32_t take_first(uint32_t& root) {
    uint32_t* link = &root;
    if (!*link) return 0;
    while (Ops::left(*link)) link = &Ops::left(*link);
    uint32_t x = *link;
    *link = Ops::right(x);
    return x;
  }

  static uint32_t last(uint32_t t) {
    if (t)
      while (Ops::right(t)) t = Ops::right(t);
    return t;
  }

  // The node with the smallest key not below k, 0 none.
  static uint32_t first_not_below(uint32_t t, const Key& k) {
    uint32_t found = 0;
    while (t) {
      if (Ops::key(t) < k) {
        t = Ops::right(t);
      } else {
        found = t;
        t = Ops::left(t);
      }
    }
    return found;
  }

  // The node with the largest key below k, 0 none.
  static uint32_t last_below(uint32_t t, const Key& k) {
    uint32_t found = 0;
    while (t) {
      if (Ops::key(t) < k) {
        found = t;
        t = Ops::right(t);
      } else {
        t = Ops::left(t);
      }
    }
    return found;
  }

  // The nodes with the largest key below k and with the smallest key not
  // below it (0 none), in one descent; a null pointer skips its answer.
  static void around(uint32_t t, const Key& k, uint32_t* below, uint32_t* not_below) {
    uint32_t lo = 0, hi = 0;
    while (t) {
      if (Ops::key(t) < k) {
        lo = t;
        t = Ops::right(t);
      } else {
        hi = t;
        t = Ops::left(t);
      }
    }
    if (below) *below = lo;
    if (not_below) *not_below = hi;
  }

  // Calls f on every node in key order.
  template <class F>
  static void each(uint32_t t, F&& f) {
    if (!t) return;
    each(Ops::left(t), f);
    f(t);
    each(Ops::right(t), f);
  }

  static uint32_t size(uint32_t t) { return t ? 1 + size(Ops::left(t)) + size(Ops::right(t)) : 0; }
};
