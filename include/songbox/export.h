/* Marks the calls the library exports; everything else in it stays hidden
 * when it is built as a shared library. */
#ifndef SONGBOX_EXPORT_H
#define SONGBOX_EXPORT_H

#if defined(__GNUC__) || defined(__clang__)
#define SONGBOX_API __attribute__((visibility("default")))
#else
#define SONGBOX_API
#endif

#endif
