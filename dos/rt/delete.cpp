// The runtime allocates nothing, so nothing is ever deleted: these exist
// only because a class with a virtual destructor names them. Reaching one
// is a fault of the program.
#include <cstddef>
#include <cstdlib>

void operator delete(void*) noexcept { std::abort(); }
void operator delete(void*, std::size_t) noexcept { std::abort(); }
