/* Marks the calls the library exports.
 *
 * Linux: everything else in the library stays hidden: the shared library
 * (libsongbox.so.0) exports the calls alone, and the static one
 * (libsongbox.a) keeps every other name local.
 *
 * Windows: the library comes as a DLL (songbox.dll, linked through its
 * import library libsongbox.dll.a) and as a static library (libsongbox.a).
 * A program using the DLL defines nothing: the calls are declared imported
 * from it. A program linking the static library defines SONGBOX_STATIC
 * before it includes <songbox/songbox.h> (-DSONGBOX_STATIC); the CMake
 * target songbox::songbox, the static library, defines it for you. The
 * library's own build defines SONGBOX_BUILDING_DLL for the DLL's objects
 * and SONGBOX_STATIC for the static library's. */
#ifndef SONGBOX_EXPORT_H
#define SONGBOX_EXPORT_H

#if defined(_WIN32) || defined(__CYGWIN__)
#if defined(SONGBOX_STATIC)
#define SONGBOX_API
#elif defined(SONGBOX_BUILDING_DLL)
#define SONGBOX_API __declspec(dllexport)
#else
#define SONGBOX_API __declspec(dllimport)
#endif
#elif defined(__GNUC__) || defined(__clang__)
#define SONGBOX_API __attribute__((visibility("default")))
#else
#define SONGBOX_API
#endif

#endif
