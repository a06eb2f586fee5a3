/* SPDX-License-Identifier: Apache-2.0 */
/* A host of the Pexolt filter in C99, built against the installed headers and
 * the host kit only. It loads the filter module with dlopen, describes a page
 * of an XPS file (fltInfo), renders it into a kernel bitmap (fltLoad) and
 * writes that as PNG, then saves the bitmap as the page of a new XPS file
 * (fltSave) and describes that file in turn.
 *
 *   pexolt-example-host [--module PATH] IN.xps PAGE OUT.png OUT.xps
 */
#define _XOPEN_SOURCE 700

#include <dlfcn.h>
#include <limits.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <unistd.h>

#include <pexolt/hostkit.h>
#include <pexolt/orvane.h>
#include <pexolt/orvane_admin.h>
#include <pexolt/pexolt.h>

#ifndef PEXOLT_MODULE
#define PEXOLT_MODULE "libpexolt.so.0"
#endif

typedef struct Filter {
  PexoltInfoFn info;
  PexoltLoadFn load;
  PexoltSaveFn save;
} Filter;

/* Binds one export; 0 when the module lacks it. */
static int Bind(void* module, const char* name, void** slot) {
  *slot = dlsym(module, name);
  if (*slot == NULL) fprintf(stderr, "the module exports no %s\n", name);
  return *slot != NULL;
}

static int LoadFilter(const char* path, Filter* filter) {
  void* module = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (module == NULL) {
    fprintf(stderr, "cannot load %s: %s\n", path, dlerror());
    return 0;
  }
  /* Function pointers travel through void* as POSIX allows for dlsym. */
  return Bind(module, "fltInfo", (void**)&filter->info) &&
         Bind(module, "fltLoad", (void**)&filter->load) &&
         Bind(module, "fltSave", (void**)&filter->save);
}

/* An absolute UTF-16 name for `path` (the filter takes absolute paths or bare
 * names); 0 when it does not fit. */
static int HostName(const char* path, PexoltChar16* out, size_t capacity) {
  char absolute[PATH_MAX];
  if (path[0] == '/') {
    if (strlen(path) >= sizeof absolute) return 0;
    strcpy(absolute, path);
  } else {
    if (getcwd(absolute, sizeof absolute) == NULL) return 0;
    if (strlen(absolute) + 1 + strlen(path) >= sizeof absolute) return 0;
    strcat(absolute, "/");
    strcat(absolute, path);
  }
  return PexoltHost_Utf8ToUtf16(absolute, strlen(absolute), out, capacity) < capacity;
}

static int Describe(const Filter* filter, const PexoltChar16* name, int32_t page,
                    HostFileInfo* fileInfo, const char* label) {
  HostInfoRequest request;
  HostFileOptions options;
  int32_t result;
  PexoltHost_InitInfoRequest(&request, name, fileInfo, &options, page, 0, 0);
  result = filter->info(&request);
  if (result != PEXOLT_RESULT_OK) {
    fprintf(stderr, "fltInfo on %s: result %d\n", label, (int)result);
    return 0;
  }
  printf("%s: page %d of %d, %d x %d pixels at %d x %d dpi, %.3f x %.3f inches\n", label,
         (int)fileInfo->PageNumber, (int)fileInfo->TotalPages, (int)fileInfo->Width,
         (int)fileInfo->Height, (int)fileInfo->XResolution, (int)fileInfo->YResolution,
         fileInfo->PageWidth, fileInfo->PageHeight);
  return 1;
}

int main(int argc, char** argv) {
  const char* modulePath = PEXOLT_MODULE;
  int first = 1;
  Filter filter;
  PexoltChar16 input[PATH_MAX], png[PATH_MAX], xps[PATH_MAX];
  HostFileInfo fileInfo, savedInfo;
  HostBitmap bitmap;
  HostLoadRequest load;
  HostSaveRequest save;
  HostFileOptions saveOptions;
  int32_t page, result;
  int ok = 0;

  if (argc > 1 && strcmp(argv[1], "--module") == 0 && argc > 2) {
    modulePath = argv[2];
    first = 3;
  }
  if (argc - first != 4) {
    fprintf(stderr, "usage: %s [--module PATH] IN.xps PAGE OUT.png OUT.xps\n", argv[0]);
    return 2;
  }
  page = (int32_t)atoi(argv[first + 1]);
  if (!HostName(argv[first], input, PATH_MAX) || !HostName(argv[first + 2], png, PATH_MAX) ||
      !HostName(argv[first + 3], xps, PATH_MAX)) {
    fprintf(stderr, "a file name is too long\n");
    return 2;
  }
  if (!LoadFilter(modulePath, &filter)) return 1;

  if (!Describe(&filter, input, page, &fileInfo, argv[first])) return 1;

  /* The page, rendered at the size fltInfo gave, one row at a time. */
  memset(&bitmap, 0, sizeof bitmap);
  if (Orvane_CreateBitmap(&bitmap, fileInfo.Width, fileInfo.Height, fileInfo.XResolution,
                          fileInfo.YResolution) != 1) {
    fprintf(stderr, "no memory for a bitmap of %d x %d\n", (int)fileInfo.Width,
            (int)fileInfo.Height);
    return 1;
  }
  PexoltHost_InitLoadRequest(&load, input, &bitmap, &fileInfo, PexoltHost_StoreRow, NULL);
  result = filter.load(&load);
  if (result != PEXOLT_RESULT_OK) {
    fprintf(stderr, "fltLoad: result %d\n", (int)result);
    goto done;
  }
  result = PexoltHost_SaveBitmapFile(png, &bitmap, PEXOLT_HOST_FORMAT_PNG, 24, 0, 0, NULL, NULL,
                                     NULL);
  if (result != 1) {
    fprintf(stderr, "writing %s: result %d\n", argv[first + 2], (int)result);
    goto done;
  }
  printf("rendered: %s\n", argv[first + 2]);

  /* The bitmap as the one page of a new XPS file, its image kept as PNG. */
  PexoltHost_InitSaveRequest(&save, xps, &bitmap, &saveOptions, PEXOLT_FORMAT_XPS);
  result = filter.save(&save);
  if (result != PEXOLT_RESULT_OK) {
    fprintf(stderr, "fltSave: result %d\n", (int)result);
    goto done;
  }
  ok = Describe(&filter, xps, 1, &savedInfo, argv[first + 3]);

done:
  Z_DisposeBitmap(&bitmap);
  return ok ? 0 : 1;
}
