// libarchive, opened by the first package unpacked.
#include <archive.h>
#include <archive_entry.h>

#include "LazyLibrary.h"

namespace {
// The name looked up at run time includes the library's ABI number, which has to agree with the
// headers this file is compiled against.
constexpr const char* kArchive = "libarchive.so.13";
}

// Only reading calls and entry getters are forwarded; writing an archive, as the installer tests
// do, needs libarchive itself. Each line repeats the header's declaration, so a differing
// parameter type is a compile error and not a bad call at run time.
LAZYLOAD_FORWARD(kArchive, struct archive*, archive_read_new, (void), ())
LAZYLOAD_FORWARD(kArchive, int, archive_read_free, (struct archive * a), (a))
LAZYLOAD_FORWARD(kArchive, int, archive_read_support_filter_all, (struct archive * a), (a))
LAZYLOAD_FORWARD(kArchive, int, archive_read_support_format_all, (struct archive * a), (a))
LAZYLOAD_FORWARD(kArchive, int, archive_read_open_filename, (struct archive * a, const char* name, size_t block),
                 (a, name, block))
LAZYLOAD_FORWARD(kArchive, int, archive_read_next_header, (struct archive * a, struct archive_entry** entry),
                 (a, entry))
LAZYLOAD_FORWARD(kArchive, int, archive_read_data_block,
                 (struct archive * a, const void** buffer, size_t* size, la_int64_t* offset), (a, buffer, size, offset))
LAZYLOAD_FORWARD(kArchive, const char*, archive_error_string, (struct archive * a), (a))
LAZYLOAD_FORWARD(kArchive, __LA_MODE_T, archive_entry_filetype, (struct archive_entry * e), (e))
LAZYLOAD_FORWARD(kArchive, const char*, archive_entry_pathname, (struct archive_entry * e), (e))
LAZYLOAD_FORWARD(kArchive, const char*, archive_entry_hardlink, (struct archive_entry * e), (e))
