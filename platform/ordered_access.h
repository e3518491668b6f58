// Whole reads and writes of plain fields that one thread writes while another
// reads them: the ring's position and channel records. A store releases what
// the writer did before it (moving shownBlock on, for one), and a load that
// sees it acquires that. What std::atomic_ref<T>::load(std::memory_order_acquire)
// and store(std::memory_order_release) do, in the compiler's own built-ins,
// which every C++ library has (that of the WebAssembly build, libc++ 14, lacks
// std::atomic_ref).
#pragma once

template <typename T>
T acquireLoad(const T& field) {
    return __atomic_load_n(&field, __ATOMIC_ACQUIRE);
}

template <typename T>
void releaseStore(T& field, T value) {
    __atomic_store_n(&field, value, __ATOMIC_RELEASE);
}
