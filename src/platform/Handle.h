#pragma once

#include <memory>

// One owned handle of a C library, freed by its library's own function when
// the object goes: Handle<CURLU, curl_url_cleanup>. Move-only (it is a
// std::unique_ptr), empty when the library returned null; the free function
// is never called with null.
template <auto Free>
struct FreeWith {
    template <typename T>
    void operator()(T* handle) const noexcept {
        Free(handle);
    }
};

template <typename T, auto Free>
using Handle = std::unique_ptr<T, FreeWith<Free>>;
