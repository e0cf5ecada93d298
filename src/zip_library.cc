/*
 * Binds libzip at run time instead of at link time. One macro list of function names produces both
 * the table of pointers and the code that resolves them, and the stubs at the end define the
 * functions of <zip.h> by forwarding to that table. The table is filled on first use and shared by
 * the whole process. Code that uses zip functions has to call require_zip_library first and stop
 * on its error, because a stub called without the library aborts the process.
 */
#include "zip_library.h"

#include <dlfcn.h>

#include <cstdio>
#include <cstdlib>

// Hidden stubs: see the header. zip.h takes its export attribute from this macro when it is set.
#define ZIP_EXTERN __attribute__((visibility("hidden")))
#include <zip.h>

#include "dynamic_library.h"

namespace zalveth {

namespace {

// Every libzip function the program calls; one slot each in ZipLibrary and one stub below.
// clang-format off
#define ZALVETH_ZIP_FUNCTIONS(X) \
  X(zip_close) \
  X(zip_dir_add) \
  X(zip_discard) \
  X(zip_error_fini) \
  X(zip_error_init) \
  X(zip_error_init_with_code) \
  X(zip_error_strerror) \
  X(zip_fclose) \
  X(zip_file_add) \
  X(zip_file_get_external_attributes) \
  X(zip_file_set_dostime) \
  X(zip_file_set_external_attributes) \
  X(zip_file_strerror) \
  X(zip_fopen_index) \
  X(zip_fread) \
  X(zip_get_name) \
  X(zip_get_num_entries) \
  X(zip_name_locate) \
  X(zip_open) \
  X(zip_open_from_source) \
  X(zip_set_file_compression) \
  X(zip_source_buffer) \
  X(zip_source_buffer_create) \
  X(zip_source_filep_create) \
  X(zip_source_free) \
  X(zip_source_zip) \
  X(zip_stat_index) \
  X(zip_stat_init) \
  X(zip_strerror)
// clang-format on

struct ZipLibrary {
// The slot's type is taken from the declaration in <zip.h>, so the two cannot drift apart. The
// leading :: picks the global function rather than the member of the same name.
#define ZALVETH_ZIP_SLOT(name) decltype(&::name) name;
  ZALVETH_ZIP_FUNCTIONS(ZALVETH_ZIP_SLOT)
#undef ZALVETH_ZIP_SLOT
};

// A plain pair without a destructor: whoever calls load decides whether the handle is closed, and
// the pointers are valid only while it stays open.
struct Loaded {
  void* handle = nullptr;
  ZipLibrary functions{};
};

// Either all functions are resolved and the open handle is returned, or an error is returned and
// nothing stays open. There is no partly filled result for a caller to handle.
std::expected<Loaded, std::string> load(const char* name) {
  auto opened = open_library(name);
  if (!opened) return std::unexpected(std::move(opened.error()));
  void* handle = *opened;
  Loaded loaded{handle, {}};
  std::string error;
// Expands to one long `true && resolve_symbol(...) && ...` chain. It stops at the first function
// that cannot be resolved, so `error` comes from that one.
#define ZALVETH_ZIP_RESOLVE(fn) &&resolve_symbol(handle, name, #fn, loaded.functions.fn, error)
  bool complete = true ZALVETH_ZIP_FUNCTIONS(ZALVETH_ZIP_RESOLVE);
#undef ZALVETH_ZIP_RESOLVE
  if (!complete) {
    dlclose(handle);
    return std::unexpected(std::move(error));
  }
  return loaded;
}

// Never closed: archives and sources made through it may live until the process ends.
const std::expected<Loaded, std::string>& library() {
  // Initialized once, even when several threads arrive together. A failure is kept as well: later
  // calls get the same error and do not try again.
  static const std::expected<Loaded, std::string> loaded = load(ZIP_LIBRARY_NAME);
  return loaded;
}

// Returns a plain reference because the stubs have no common way to report a missing library:
// their return types differ, and some return nothing.
const ZipLibrary& zip_functions() {
  const auto& loaded = library();
  if (!loaded) {
    // Only a road into the zip layer that skipped require_zip_library gets here.
    std::fprintf(stderr, "zip layer used without its library: %s\n", loaded.error().c_str());
    std::abort();
  }
  return loaded->functions;
}

}  // namespace

// Tries a library by name without touching the table the stubs use. The handle is closed again and
// the resolved pointers are dropped, so success here does not make the zip functions usable; that
// is the job of require_zip_library.
std::expected<void, std::string> check_zip_library(const char* name) {
  auto loaded = load(name);
  if (!loaded) return std::unexpected(std::move(loaded.error()));
  dlclose(loaded->handle);
  return {};
}

// The first call loads the library; later ones only look at the stored outcome, so calling it at
// every entry to the zip code costs little.
Result<void> require_zip_library() {
  const auto& loaded = library();
  if (!loaded) {
    return std::unexpected(from_archive_error("cannot read or write zip archives: " + loaded.error()));
  }
  return {};
}

// Goes through the stubs itself, so it too needs the library to be loaded and cannot be used to
// describe a failure to load it.
std::string zip_error_message(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  // Copied into a std::string before zip_error_fini, which may free the text.
  std::string message = zip_error_strerror(&error);
  zip_error_fini(&error);
  return message;
}

}  // namespace zalveth

// The stubs, with the declarations of <zip.h> (which gives them C linkage).
using zalveth::zip_functions;

// Each stub passes its arguments and result through unchanged. The parameter list must match
// <zip.h> exactly: a different one would declare a C++ overload and leave the C symbol undefined.
// A newly used function needs both an entry in the list above and a stub here.
int zip_close(zip_t* archive) { return zip_functions().zip_close(archive); }
zip_int64_t zip_dir_add(zip_t* archive, const char* name, zip_flags_t flags) {
  return zip_functions().zip_dir_add(archive, name, flags);
}
// Also the way out after a failed zip_close, which leaves the archive open and still owned by the
// caller.
void zip_discard(zip_t* archive) { zip_functions().zip_discard(archive); }
void zip_error_fini(zip_error_t* error) { zip_functions().zip_error_fini(error); }
void zip_error_init(zip_error_t* error) { zip_functions().zip_error_init(error); }
void zip_error_init_with_code(zip_error_t* error, int code) {
  zip_functions().zip_error_init_with_code(error, code);
}
const char* zip_error_strerror(zip_error_t* error) { return zip_functions().zip_error_strerror(error); }
int zip_fclose(zip_file_t* file) { return zip_functions().zip_fclose(file); }
// The archive takes over `source` only on success; after a failure the caller still has to free
// it.
zip_int64_t zip_file_add(zip_t* archive, const char* name, zip_source_t* source, zip_flags_t flags) {
  return zip_functions().zip_file_add(archive, name, source, flags);
}
int zip_file_get_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags,
                                     zip_uint8_t* opsys, zip_uint32_t* attributes) {
  return zip_functions().zip_file_get_external_attributes(archive, index, flags, opsys, attributes);
}
int zip_file_set_dostime(zip_t* archive, zip_uint64_t index, zip_uint16_t time, zip_uint16_t date,
                         zip_flags_t flags) {
  return zip_functions().zip_file_set_dostime(archive, index, time, date, flags);
}
int zip_file_set_external_attributes(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_uint8_t opsys,
                                     zip_uint32_t attributes) {
  return zip_functions().zip_file_set_external_attributes(archive, index, flags, opsys, attributes);
}
const char* zip_file_strerror(zip_file_t* file) { return zip_functions().zip_file_strerror(file); }
zip_file_t* zip_fopen_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return zip_functions().zip_fopen_index(archive, index, flags);
}
// Gives the number of bytes read, 0 at the end of the entry and -1 on an error, so the result must
// be checked before it is used as a size.
zip_int64_t zip_fread(zip_file_t* file, void* buffer, zip_uint64_t size) {
  return zip_functions().zip_fread(file, buffer, size);
}
const char* zip_get_name(zip_t* archive, zip_uint64_t index, zip_flags_t flags) {
  return zip_functions().zip_get_name(archive, index, flags);
}
zip_int64_t zip_get_num_entries(zip_t* archive, zip_flags_t flags) {
  return zip_functions().zip_get_num_entries(archive, flags);
}
// A name that is not found gives -1, which must not be passed on as an index: the index parameters
// are unsigned.
zip_int64_t zip_name_locate(zip_t* archive, const char* name, zip_flags_t flags) {
  return zip_functions().zip_name_locate(archive, name, flags);
}
zip_t* zip_open(const char* path, int flags, int* error) {
  return zip_functions().zip_open(path, flags, error);
}
zip_t* zip_open_from_source(zip_source_t* source, int flags, zip_error_t* error) {
  return zip_functions().zip_open_from_source(source, flags, error);
}
int zip_set_file_compression(zip_t* archive, zip_uint64_t index, zip_int32_t method, zip_uint32_t level) {
  return zip_functions().zip_set_file_compression(archive, index, method, level);
}
// `data` is not copied. With `free_when_done` at 0 it must outlive the source, which an archive
// reads as late as zip_close.
zip_source_t* zip_source_buffer(zip_t* archive, const void* data, zip_uint64_t size, int free_when_done) {
  return zip_functions().zip_source_buffer(archive, data, size, free_when_done);
}
zip_source_t* zip_source_buffer_create(const void* data, zip_uint64_t size, int free_when_done,
                                       zip_error_t* error) {
  return zip_functions().zip_source_buffer_create(data, size, free_when_done, error);
}
zip_source_t* zip_source_filep_create(FILE* file, zip_uint64_t start, zip_int64_t length,
                                      zip_error_t* error) {
  return zip_functions().zip_source_filep_create(file, start, length, error);
}
void zip_source_free(zip_source_t* source) { zip_functions().zip_source_free(source); }
zip_source_t* zip_source_zip(zip_t* archive, zip_t* source_archive, zip_uint64_t index, zip_flags_t flags,
                             zip_uint64_t start, zip_int64_t length) {
  return zip_functions().zip_source_zip(archive, source_archive, index, flags, start, length);
}
int zip_stat_index(zip_t* archive, zip_uint64_t index, zip_flags_t flags, zip_stat_t* stat) {
  return zip_functions().zip_stat_index(archive, index, flags, stat);
}
void zip_stat_init(zip_stat_t* stat) { zip_functions().zip_stat_init(stat); }
// The text belongs to the archive, so it has to be read or copied before the archive is closed or
// discarded.
const char* zip_strerror(zip_t* archive) { return zip_functions().zip_strerror(archive); }
