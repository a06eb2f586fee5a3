/* SPDX-License-Identifier: Apache-2.0 */
/* Results of the four exports: 1 is success, everything else a failure.
 * docs/host-interface.md tells where each arises. */
#ifndef PEXOLT_RESULT_CODES_H
#define PEXOLT_RESULT_CODES_H

#define PEXOLT_RESULT_OK 1
#define PEXOLT_RESULT_FAULT 0                /* info: a fault escaped the engine call; delete: no worker ran */
#define PEXOLT_RESULT_NO_MEMORY (-1)         /* a kernel allocation failed */
#define PEXOLT_RESULT_WORKER_NOT_RUN (-5)    /* a writer's worker never ran */
#define PEXOLT_RESULT_SHORT_READ (-7)        /* the rendered image was read short */
#define PEXOLT_RESULT_ENGINE_FAILED (-9)     /* the engine failed; staging refused the input */
#define PEXOLT_RESULT_CANNOT_OPEN_IMAGE (-10) /* the rendered image cannot be opened */
#define PEXOLT_RESULT_NULL_RECORD (-13)      /* null record pointer, or a null host function the request needs */
#define PEXOLT_RESULT_FILE_ERROR (-14)       /* a file cannot be created or opened; load fault */
#define PEXOLT_RESULT_EMPTY_IMAGE (-16)      /* the rendered image is empty */
#define PEXOLT_RESULT_BAD_FORMAT (-27)       /* save: a format the filter does not write */
#define PEXOLT_RESULT_WRITER_FAULT (-1490)   /* save: a fault escaped an image page writer */

#endif /* PEXOLT_RESULT_CODES_H */
