// Sorting for the tracking layer's orders. Some of them are not strict weak orderings (near
// frame numbers, similarity tolerances), which std::sort must not be given; a stable insertion
// sort is defined for any comparator and gives the same order wherever the order is consistent.
#pragma once

#include <utility>
#include <vector>

namespace qvas {

template <typename T, typename Less>
void StableInsertionSort(std::vector<T>& v, Less less) {
  for (size_t i = 1; i < v.size(); ++i) {
    T x = std::move(v[i]);
    size_t j = i;
    while (j > 0 && less(x, v[j - 1])) {
      v[j] = std::move(v[j - 1]);
      --j;
    }
    v[j] = std::move(x);
  }
}

}  // namespace qvas
