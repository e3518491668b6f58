// The few pieces of the C++ run-time library that the library's calls use,
// for the WebAssembly build, which links none: libc++'s own would bring its
// abort messages and with them the C library's printf and file output.
// One thread, no exceptions: a failed allocation returns null, as the
// library's one allocation by new asks for (new (std::nothrow)).
#include <cstdlib>
#include <new>

const std::nothrow_t std::nothrow{};

void* operator new(std::size_t size, const std::nothrow_t&) noexcept { return std::malloc(size); }

void operator delete(void* pointer) noexcept { std::free(pointer); }

void operator delete(void* pointer, std::size_t) noexcept { std::free(pointer); }

namespace std {
inline namespace __2 {

// What std::call_once runs in libc++: the flag is 0 before the call and ~0
// after it. On one thread nobody can find it in between.
void __call_once(volatile unsigned long& flag, void* argument, void (*function)(void*)) {
    if (flag != 0) return;
    function(argument);
    flag = ~0ul;
}

}  // namespace __2
}  // namespace std
