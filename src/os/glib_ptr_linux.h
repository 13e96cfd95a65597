// Owning pointers for GLib's reference-counted objects, errors, strings and
// the other GLib values the Linux implementation files (GLib, GIO, GTK,
// libsecret) are handed to free.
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

struct Free {
    void operator()(gpointer memory) const { g_free(memory); }
};

// A string GLib allocated.
using Text = std::unique_ptr<gchar, Free>;

struct StrvFree {
    void operator()(gchar** strings) const { g_strfreev(strings); }
};

// A NULL-terminated string array GLib allocated, with its strings.
using Strv = std::unique_ptr<gchar*, StrvFree>;

struct VariantUnref {
    void operator()(GVariant* variant) const { g_variant_unref(variant); }
};

using Variant = std::unique_ptr<GVariant, VariantUnref>;

struct KeyFileUnref {
    void operator()(GKeyFile* keys) const { g_key_file_unref(keys); }
};

using KeyFile = std::unique_ptr<GKeyFile, KeyFileUnref>;

struct BookmarkFileFree {
    void operator()(GBookmarkFile* bookmarks) const { g_bookmark_file_free(bookmarks); }
};

using BookmarkFile = std::unique_ptr<GBookmarkFile, BookmarkFileFree>;

struct PtrArrayUnref {
    void operator()(GPtrArray* array) const { g_ptr_array_unref(array); }
};

using PtrArray = std::unique_ptr<GPtrArray, PtrArrayUnref>;

}  // namespace tulv::glib
