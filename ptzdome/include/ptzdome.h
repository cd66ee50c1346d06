/*
 * ptzdome.h - the far side of the line: a stream decoder for 8-byte
 * P-protocol frames and a model of the dome that obeys them.
 *
 * The decoder keeps frame constants of its own, apart from the driver's on
 * purpose: as a check, it cannot share a wrong constant with the driver.
 *
 * Decoder: feed it the bytes as they arrive, in chunks of any size; it
 * calls the frame handler for every sealed frame (start byte 0xA0, end byte
 * 0xAF, XOR checksum) and the reject handler for every run of bytes it had
 * to discard, with the reason. After a rejected frame it resynchronises on
 * the next start byte inside the discarded bytes, so a frame that follows a
 * truncated one is not lost. It also tells the frames of the D protocol,
 * which shares many buses (start byte 0xFF, 7 bytes, the sum of bytes 1 to
 * 5 as the checksum), from noise: a dome rejects them, a monitor names
 * them.
 *
 * ptzdome_decode names what a sealed frame asks for ("pan right 28, tilt
 * down 6", "go to preset 95", "set aux 1", "stop").
 *
 * Dome model: one camera at one wire address. Time is passed in, in
 * milliseconds of any monotonic clock, so the model never sleeps; it moves
 * between the times it is given. A bus keeps one dome per address.
 *
 * Usable from C and C++. Objects are not thread-safe; use one per thread.
 */
#ifndef PTZDOME_H
#define PTZDOME_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define PTZDOME_FRAME_SIZE 8
#define PTZDOME_D_FRAME_SIZE 7
#define PTZDOME_AUX_OUTPUTS 8
/* Wire preset numbers are 0..255; go to (or set) 95 opens the on-screen
 * menu. */
#define PTZDOME_PRESETS 256
#define PTZDOME_MENU_PRESET 95

/* ---- Decoder ----------------------------------------------------------- */

typedef enum ptzdome_reject {
  PTZDOME_REJECT_NO_START = 1, /* bytes outside any frame */
  PTZDOME_REJECT_END_BYTE = 2, /* the 7th byte from a start byte is not 0xAF */
  PTZDOME_REJECT_CHECKSUM = 3, /* end byte right, checksum wrong */
  PTZDOME_REJECT_INCOMPLETE = 4, /* the input ended inside a frame */
  PTZDOME_REJECT_D_PROTOCOL = 5  /* a sealed D-protocol frame, 7 bytes */
} ptzdome_reject;

/* "no start byte", "bad end byte", "bad checksum", "incomplete frame",
 * "D-protocol frame". */
const char *ptzdome_reject_text(ptzdome_reject reason);

/* frame points at PTZDOME_FRAME_SIZE bytes, valid during the call. */
typedef void (*ptzdome_frame_handler)(void *user, const uint8_t *frame);
typedef void (*ptzdome_reject_handler)(void *user, const uint8_t *bytes,
                                       size_t count, ptzdome_reject reason);

typedef struct ptzdome_decoder ptzdome_decoder;

/* Either handler may be null. Returns null when memory is exhausted. */
ptzdome_decoder *ptzdome_decoder_new(ptzdome_frame_handler on_frame,
                                     ptzdome_reject_handler on_reject,
                                     void *user);
void ptzdome_decoder_free(ptzdome_decoder *decoder);

/* Decodes the bytes, calling the handlers before it returns. Bytes outside
 * any frame are reported at the latest when the call returns, so a live
 * monitor shows them at once; a frame cut by the end of a chunk is kept and
 * completed by the next call. */
void ptzdome_decoder_feed(ptzdome_decoder *decoder, const uint8_t *bytes,
                          size_t count);

/* End of input: reports the bytes of a frame left incomplete. */
void ptzdome_decoder_finish(ptzdome_decoder *decoder);

/* ---- What a frame means ------------------------------------------------ */

typedef enum ptzdome_kind {
  PTZDOME_STOP = 0,   /* all data bytes 0: stop motion and lens */
  PTZDOME_MOTION = 1, /* pan, tilt, zoom, focus and iris bits */
  PTZDOME_SET_PRESET = 2,
  PTZDOME_GOTO_PRESET = 3,
  PTZDOME_SET_AUX = 4,
  PTZDOME_CLEAR_AUX = 5,
  PTZDOME_UNKNOWN = 6 /* a sealed frame that asks for none of these */
} ptzdome_kind;

typedef enum ptzdome_focus {
  PTZDOME_FOCUS_IDLE = 0,
  PTZDOME_FOCUS_NEAR = 1,
  PTZDOME_FOCUS_FAR = 2
} ptzdome_focus;

typedef enum ptzdome_iris {
  PTZDOME_IRIS_IDLE = 0,
  PTZDOME_IRIS_OPEN = 1,
  PTZDOME_IRIS_CLOSE = 2
} ptzdome_iris;

typedef struct ptzdome_command {
  ptzdome_kind kind;
  uint8_t address;    /* wire address: configured address minus 1 */
  int8_t pan;         /* +1 right, -1 left, 0 none */
  int8_t tilt;        /* +1 up, -1 down, 0 none */
  int8_t zoom;        /* +1 tele, -1 wide, 0 none */
  uint8_t pan_speed;  /* speed code 0..63 */
  uint8_t tilt_speed; /* speed code 0..63 */
  ptzdome_focus focus;
  ptzdome_iris iris;
  uint8_t number;   /* preset or auxiliary number as on the wire */
  char meaning[80]; /* "pan right 28, tilt down 6", "unknown command 00 80 00
                       00" */
} ptzdome_command;

/* Decodes a frame of PTZDOME_FRAME_SIZE bytes. The frame is taken as it
 * is: the decoder above checks the seal. Returns out->kind. */
ptzdome_kind ptzdome_decode(const uint8_t *frame, ptzdome_command *out);

/* What a D-protocol frame of PTZDOME_D_FRAME_SIZE bytes asks for, as
 * ptzdome_decode's meanings read ("pan right 32", "go to preset 3", "stop"):
 * the address byte is the camera's own address, 1 for camera 1. Returns the
 * length the text needs, like snprintf. */
size_t ptzdome_describe_d_frame(const uint8_t *frame, char *text, size_t size);

/* "stop", "motion", "set_preset", "go_to_preset", "set_aux", "clear_aux",
 * "unknown": a stable name for machine-readable output. */
const char *ptzdome_kind_name(ptzdome_kind kind);

/* "idle", "near", "far" / "idle", "open", "close". */
const char *ptzdome_focus_name(ptzdome_focus focus);
const char *ptzdome_iris_name(ptzdome_iris iris);

/* Writes count bytes as uppercase hex separated by spaces ("A0 00 0F").
 * Returns the length the text needs, like snprintf. */
size_t ptzdome_format_hex(const uint8_t *bytes, size_t count, char *text,
                          size_t size);

/* ---- Dome model -------------------------------------------------------- */

/* Limits and speeds of the model. Speed codes move at the driver's table
 * speeds read as hundredths of a degree per second (pan code 63: 80 deg/s). */
#define PTZDOME_TILT_MIN (-90.0)      /* straight down */
#define PTZDOME_TILT_MAX 0.0          /* the horizon */
#define PTZDOME_ZOOM_RATE 25.0        /* percent of the range per second */
#define PTZDOME_PRESET_PAN_RATE 300.0 /* deg/s on the way to a preset */
#define PTZDOME_PRESET_TILT_RATE 150.0
#define PTZDOME_PRESET_ZOOM_RATE 100.0

typedef struct ptzdome_state {
  uint8_t address;     /* wire address */
  double pan;          /* degrees, 0 <= pan < 360, clockwise from 0 */
  double tilt;         /* degrees, PTZDOME_TILT_MIN .. PTZDOME_TILT_MAX */
  double zoom;         /* percent of the zoom range, 0 wide .. 100 tele */
  int32_t pan_rate;    /* hundredths of a degree per second, + right */
  int32_t tilt_rate;   /* hundredths of a degree per second, + up */
  int8_t zoom_drive;   /* +1 tele, -1 wide, 0 held */
  ptzdome_focus focus; /* lens action in progress */
  ptzdome_iris iris;
  bool aux[PTZDOME_AUX_OUTPUTS]; /* aux[0] is output 1 */
  bool menu_open;
  int preset_target; /* wire preset being approached, -1 none */
  uint32_t frames;   /* frames applied */
} ptzdome_state;

typedef struct ptzdome_preset {
  bool stored;
  double pan, tilt, zoom;
} ptzdome_preset;

typedef struct ptzdome_dome ptzdome_dome;

/* A dome at rest at pan 0, tilt 0, zoom 0, its clock at now_ms. */
ptzdome_dome *ptzdome_dome_new(uint8_t address, int64_t now_ms);
void ptzdome_dome_free(ptzdome_dome *dome);

/* Moves the dome on to now_ms. A time before the last one given counts as
 * no time passing. */
void ptzdome_dome_advance(ptzdome_dome *dome, int64_t now_ms);

/* Advances to now_ms, then obeys the frame if it is addressed to this dome.
 * Returns true when it was. */
bool ptzdome_dome_apply(ptzdome_dome *dome, const uint8_t *frame,
                        int64_t now_ms);

/* The state as of the last advance or apply; valid until the next call on
 * the dome. */
const ptzdome_state *ptzdome_dome_state(const ptzdome_dome *dome);

/* The stored position of a wire preset number 0..255; false otherwise. */
bool ptzdome_dome_preset(const ptzdome_dome *dome, int number,
                         ptzdome_preset *out);

/* Describes the state in one line ("pan 30.00, tilt -1.00, zoom 0%,
 * panning right 12.00/s, aux 1 on"). Returns the length it needs. */
size_t ptzdome_describe_state(const ptzdome_state *state, char *text,
                              size_t size);

/* One line for a frame, as both programs print it: its bytes in hex, two
 * spaces and its meaning, then, when state is not null, "  | dome N: " and
 * the state, N being the configured address (wire address plus 1):
 * "A0 00 00 12 1C 06 AF 07  pan right 28, tilt down 6  | dome 1: pan ...".
 * Returns the length it needs. */
size_t ptzdome_format_line(const uint8_t *frame, const ptzdome_state *state,
                           char *text, size_t size);

/* ---- Bus: one dome per address ------------------------------------------ */

typedef struct ptzdome_bus ptzdome_bus;

/* address: the wire address of the one dome to answer, or -1 for every
 * address (a dome is created at the first frame for it). */
ptzdome_bus *ptzdome_bus_new(int address);
void ptzdome_bus_free(ptzdome_bus *bus);

/* Applies the frame to the dome it addresses; returns that dome, or null
 * when the bus does not answer that address. */
ptzdome_dome *ptzdome_bus_apply(ptzdome_bus *bus, const uint8_t *frame,
                                int64_t now_ms);

/* Advances every dome to now_ms. */
void ptzdome_bus_advance(ptzdome_bus *bus, int64_t now_ms);

/* The domes in the order of their first frame. */
size_t ptzdome_bus_count(const ptzdome_bus *bus);
ptzdome_dome *ptzdome_bus_dome(const ptzdome_bus *bus, size_t index);

/* The dome at a wire address, or null when there is none yet. */
ptzdome_dome *ptzdome_bus_find(const ptzdome_bus *bus, uint8_t address);

#ifdef __cplusplus
}
#endif

#endif /* PTZDOME_H */
