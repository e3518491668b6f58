// Whole, unordered reads and writes of plain fields that one thread writes
// while another reads them: the ring's position records. What
// std::atomic_ref<T>::load/store(std::memory_order_relaxed) does, in the
// compiler's own built-ins, which every C++ library has (that of the
// WebAssembly build, libc++ 14, lacks std::atomic_ref).
#pragma once

template <typename T>
T relaxedLoad(const T& field) {
    return __atomic_load_n(&field, __ATOMIC_RELAXED);
}

template <typename T>
void relaxedStore(T& field, T value) {
    __atomic_store_n(&field, value, __ATOMIC_RELAXED);
}
