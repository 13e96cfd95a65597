// Owning pointers for GLib's reference-counted objects and errors, for the
// Linux implementation files that talk to GLib, GTK and libsecret.
#pragma once

#include <glib-object.h>

#include <memory>

namespace tulv::glib {

struct ObjectUnref {
    void operator()(gpointer object) const {
        if (object) g_object_unref(object);
    }
};

// Holds one reference to a GObject.
template <class T>
using Ref = std::unique_ptr<T, ObjectUnref>;

struct ErrorFree {
    void operator()(GError* error) const { g_error_free(error); }
};

using ErrorPtr = std::unique_ptr<GError, ErrorFree>;

}  // namespace tulv::glib
