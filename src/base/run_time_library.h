#pragma once

#include <dlfcn.h>

namespace tovalin {

// A library opened when first needed rather than by the loader at every
// start; never closed. Functions of a library that failed to open resolve
// to null.
class RunTimeLibrary {
public:
    explicit RunTimeLibrary(const char* file) : handle_(dlopen(file, RTLD_NOW | RTLD_LOCAL)) {}

    template <typename F> void resolve(const char* name, F& target) const {
        target = handle_ ? reinterpret_cast<F>(dlsym(handle_, name)) : nullptr;
    }

private:
    void* handle_;
};

} // namespace tovalin
