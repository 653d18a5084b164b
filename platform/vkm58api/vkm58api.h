#pragma once

/*
 * vkm58api: the module API of the VKM58 DAC module (eight DAC channels, digital outputs, two
 * digital inputs DI1 and DI2) in a slot of a VKM crate. Plain C functions on a TVKM58 record; the
 * module is reached only through the module channel of the crate API (vkmapi.h): commands,
 * acknowledgements, sample data and the input stream travel as 32-bit words through VKM_Send and
 * VKM_Recv. The word format is described in docs/vkm58-words.md.
 *
 * Status convention (every function returning int unless its comment says otherwise):
 *   0                 success;
 *   VKM58_ERR_NOT_DONE (-86) from a ...WaitDone function: the operation is still running; this is
 *                     no error, ask again later;
 *   other negative    a code of the module catalogue below (-10, -86, -10200..-10299) or of the
 *                     crate API (-1000..-1099, passed through unchanged); VKM58_GetErrorString
 *                     gives the English text of both.
 * VKM58_Send, VKM58_RecvInStreamData and VKM58_WaitInStreamData return a word count (0 or more)
 * or a negative status.
 *
 * Records. A TVKM58 is one module connection, owned by its caller and never shared with another
 * connection. VKM58_Init must be the first call on a record. VKM58_FillOutFreq and
 * VKM58_FillArithPhaseDegree work on a configuration block alone and need no open record.
 *
 * Threads. Once a record is open, VKM58_Send and the stream waits may run in one thread (the
 * stream worker) while another thread calls VKM58_RecvInStreamData, VKM58_WaitInStreamData,
 * VKM58_DIAsyncIn or a
 * command; the library serialises the module channel itself. Commands from several threads are
 * carried out one after the other. VKM58_Init, VKM58_Open, VKM58_Close, VKM58_Configure and
 * VKM58_GetConfig must not run concurrently with other calls on the same record. An open record
 * runs one receiving thread of its own, which sorts the module's words into acknowledgements,
 * flow-control credits, status and the input stream.
 * Fields of the record, by who writes them while it is open: cfg as a whole, info, calibr and
 * correction only VKM58_Open, VKM58_Configure and VKM58_GetConfig; cfg.ch[i].amplitude and
 * cfg.ch[i].offset VKM58_SetArithAmp; cfg.arith[g].phaseStep VKM58_SetArithSrcDelta; state the
 * start, wait, stop and status calls. VKM58_PrepareData writes no field and reads only
 * cfg.dataFormat, cfg.ch[i].enabled, .range and .source, info and calibr, so it may run in one
 * thread (the stream worker) while another changes amplitudes and phase steps or reads the
 * input stream and the digital inputs; it must not run alongside the calls that write cfg as a
 * whole. Fields a call writes are read by other threads only after that call returned.
 *
 * Text. Every text of this library is 7-bit ASCII, NUL-terminated.
 */

#include "platform/vkmapi/vkmapi.h"

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VKM58_MODULE_ID 0x2323u          /* module id a crate reports for a VKM58 */
#define VKM58_DAC_CH_MAX 8               /* channel records of the configuration block */
#define VKM58_ARITH_GEN_CNT 4            /* arithmetic sine generators */
#define VKM58_DIN_CNT 2                  /* digital inputs DI1 (bit 0) and DI2 (bit 1) */
#define VKM58_SERIAL_SIZE 16             /* bytes of the serial field, NUL included */
#define VKM58_PAGE_WORDS_MAX 4194304u    /* words of one cycle page */
#define VKM58_CLOCK_HZ 18432000.0        /* DAC rate = clock / divider */
#define VKM58_FREQ_DIV_MIN 96u           /* 192000 Hz */
#define VKM58_FREQ_DIV_MAX 512u          /* 36000 Hz */
#define VKM58_DIN_BASE_FREQ_HZ 9216000.0 /* digital input bit rate with divider power 0 */
#define VKM58_DIN_DIV_POWER_MAX 15u
#define VKM58_DIN_SAMPLES_PER_WORD 24 /* digital input samples packed into one word */

/* Source byte of a channel record: memory (data sent by the computer) or the sine (2g+1) or
 * cosine (2g+2) output of arithmetic generator g = 0..3. */
#define VKM58_SRC_MEMORY 0u
#define VKM58_SRC_ARITH_SIN(g) (2u * (g) + 1u)
#define VKM58_SRC_ARITH_COS(g) (2u * (g) + 2u)
#define VKM58_SRC_MAX 8u

/* Mode byte: where sample data goes. */
#define VKM58_MODE_CYCLE 0u  /* into the loading page; the module repeats the active page */
#define VKM58_MODE_STREAM 1u /* into the module FIFO; played once */

/* Data format byte: 1 gives one word per value (20-bit DAC codes, 24 digital output bits);
 * any other value two words per value (24-bit DAC codes, 32 digital output bits). */
#define VKM58_DATA_FORMAT_20 1u
#define VKM58_DATA_FORMAT_24 2u

/* Flags word of the configuration block. */
#define VKM58_FLAG_CORRECTION_OFF 0x00000001u /* frequency-response correction off */
#define VKM58_FLAG_STATUS_OFF 0x00000100u     /* no periodic status words */

/* Input stream mode and input select. */
#define VKM58_IN_MODE_OFF 0u
#define VKM58_IN_MODE_ECHO 1u /* one word per output point: the code of the echo channel */
#define VKM58_IN_MODE_DIN 2u  /* samples of the digital inputs chosen by the input select */
#define VKM58_IN_SELECT_DI1 1u
#define VKM58_IN_SELECT_DI2 2u
#define VKM58_IN_SELECT_BOTH 3u /* DI1 and DI2 at every sample instant; divider power >= 1 */

/* Synchronous start mode and slave edge. */
#define VKM58_SYNC_INTERNAL 0u
#define VKM58_SYNC_MASTER 1u /* starts at once, like internal, and reports itself as master */
#define VKM58_SYNC_SLAVE 2u  /* a start request waits for an edge on DI2 */
#define VKM58_SLAVE_EDGE_RISE 0u
#define VKM58_SLAVE_EDGE_FALL 1u

/* Output ranges per modification: modification 1 range 0 is -10..+10 V and range 1 is -1..+1 V;
 * modification 2 has one range, -2..+20 V; modification 3 has no DAC channels. */
#define VKM58_RANGE_CNT_MAX 2

/* PrepareData flags. */
#define VKM58_PREPARE_RAW_CODES 0u /* values are DAC codes of the data format's width */
#define VKM58_PREPARE_VOLTS 1u     /* values are volts; range and calibration applied */

/* One DAC channel. amplitude and offset (volts) are used when the source is an arithmetic
 * generator: output = offset + amplitude * sin (or cos) of the generator's phase. */
typedef struct TVKM58_DAC_CH_CONFIG
{
    uint8_t enabled;
    uint8_t range;
    uint8_t source;
    uint8_t reserved[5];
    double amplitude;
    double offset;
} TVKM58_DAC_CH_CONFIG;

/* One arithmetic sine generator. Both fields are in turns (fractions of a full period, 0 <= x <
 * 1), best written with VKM58_FillArithPhaseDegree; phaseStep is the advance per output point. */
typedef struct TVKM58_ARITH_GEN_CONFIG
{
    double phase;
    double phaseStep;
} TVKM58_ARITH_GEN_CONFIG;

typedef struct TVKM58_IN_STREAM_CONFIG
{
    uint8_t mode;        /* VKM58_IN_MODE_* */
    uint8_t echoChannel; /* channel echoed in echo mode, 0..7 */
    uint8_t inputSelect; /* VKM58_IN_SELECT_* in digital input mode */
    uint8_t divPower;    /* bit rate = 9216000 / 2^divPower per input */
} TVKM58_IN_STREAM_CONFIG;

typedef struct TVKM58_SYNC_START_CONFIG
{
    uint8_t mode;      /* VKM58_SYNC_* */
    uint8_t slaveEdge; /* VKM58_SLAVE_EDGE_*: which DI2 edge starts a slave */
} TVKM58_SYNC_START_CONFIG;

/* The configuration block written by VKM58_Configure and read back by VKM58_GetConfig. */
typedef struct TVKM58_CONFIG
{
    TVKM58_DAC_CH_CONFIG ch[VKM58_DAC_CH_MAX];
    TVKM58_ARITH_GEN_CONFIG arith[VKM58_ARITH_GEN_CNT];
    uint8_t mode;       /* VKM58_MODE_* */
    uint8_t dataFormat; /* VKM58_DATA_FORMAT_20, else two words per value */
    uint8_t reserved0[2];
    uint32_t flags; /* VKM58_FLAG_* */
    TVKM58_IN_STREAM_CONFIG inStream;
    TVKM58_SYNC_START_CONFIG syncStart;
    uint16_t freqDivider; /* DAC rate = 18432000 / freqDivider, 96..512; VKM58_FillOutFreq */
    double outFreq;       /* Hz, the rate freqDivider gives (informative) */
} TVKM58_CONFIG;

/* State as last reported by the module. */
typedef struct TVKM58_STATE
{
    uint8_t streaming; /* stream mode started (synchronous or asynchronous) */
    uint8_t running;   /* generating, in either mode */
} TVKM58_STATE;

/* Module information, read from the module by VKM58_Open. */
typedef struct TVKM58_MODULE_INFO
{
    char serial[VKM58_SERIAL_SIZE];
    uint16_t fpgaVer;
    uint8_t pldVer;
    uint8_t modification; /* 1, 2 or 3 */
    uint8_t dacChCnt;     /* 0..8 */
    uint8_t reserved[3];
    uint32_t fifoWords; /* capacity of the stream FIFO, words (the server's send buffer size) */
    uint32_t pageWords; /* capacity of one cycle page, words */
} TVKM58_MODULE_INFO;

/* Factory calibration of one channel: corrected volts = (volts + offset) * scale, separately for
 * the 1:1 range (range 0) and the 1:10 range (range 1). Offsets in volts, scales plain numbers. */
typedef struct TVKM58_CALIBR
{
    float offset1;
    float scale1;
    float offset10;
    float scale10;
} TVKM58_CALIBR;

/* Frequency-response correction of the outputs. When `enable` is 1 the module uses the values of
 * this block; when it is 0 it uses its own factory values (which VKM58_Open and VKM58_GetConfig
 * write here). Whether correction is applied at all is VKM58_FLAG_CORRECTION_OFF. The module
 * compensates a first-order roll-off of each output stage with corner frequency F0 / K[ch]; FD0
 * is the DAC rate at which the factory measured K. */
typedef struct TVKM58_AFC_CORRECTION
{
    uint8_t enable;
    uint8_t reserved0[7];
    double reserved1;
    double fd0; /* Hz */
    double f0;  /* Hz */
    double k[VKM58_DAC_CH_MAX];
} TVKM58_AFC_CORRECTION;

/* The module record. The fields up to `correction` are the caller's to read (and the
 * configuration and correction blocks to write before VKM58_Configure); `internal` belongs to the
 * library. */
typedef struct TVKM58
{
    TVKM vkm; /* module channel of the crate API */
    TVKM58_CONFIG cfg;
    TVKM58_STATE state;
    TVKM58_MODULE_INFO info;
    TVKM58_CALIBR calibr[VKM58_DAC_CH_MAX];
    TVKM58_AFC_CORRECTION correction;
    uint32_t magic; /* set by VKM58_Init */
    void *internal; /* the open connection's state, NULL when closed */
} TVKM58;

/* Module status beyond TVKM58_STATE, for tools and tests (VKM58_GetStatus). */
typedef struct TVKM58_STATUS
{
    uint8_t running;
    uint8_t streaming;
    uint8_t waitingStart; /* a start request waits for its DI2 edge */
    uint8_t reserved;
    uint32_t fifoFill;           /* words in the stream FIFO */
    uint32_t underflows;         /* times the FIFO ran empty while streaming synchronously */
    uint32_t inStreamOverflows;  /* input stream words lost in the module (nobody read them) */
    uint64_t pointsPlayed;       /* output points since the last start */
    uint64_t apiInStreamDropped; /* input stream words this library dropped (queue full) */
} TVKM58_STATUS;

/* Error catalogue of this library. */
#define VKM58_ERR_OK 0
#define VKM58_ERR_OPEN (-10)               /* "Cannot open the module connection" */
#define VKM58_ERR_NOT_DONE (-86)           /* "Operation is not done yet" (not an error) */
#define VKM58_ERR_NOT_INITIALIZED (-10200) /* record not prepared by VKM58_Init */
#define VKM58_ERR_NOT_OPENED (-10201)
#define VKM58_ERR_ARITH_SRC (-10202) /* "Invalid arithmetic generator source" */
#define VKM58_ERR_CHANNEL (-10203)   /* channel number outside the module's channels */
#define VKM58_ERR_RANGE (-10204)     /* range number not offered by the modification */
#define VKM58_ERR_FREQ (-10205)      /* generation rate not a positive number */
#define VKM58_ERR_DATA_FORMAT (-10206)
#define VKM58_ERR_BUF_SIZE (-10207)      /* word buffer too small for one point */
#define VKM58_ERR_SIGNAL_PARAMS (-10208) /* "Invalid signal parameters" */
#define VKM58_ERR_IN_STREAM (-10209)     /* invalid input stream settings */
#define VKM58_ERR_SYNC_START (-10210)    /* invalid synchronous start settings */
#define VKM58_ERR_NO_ANSWER (-10211)     /* module did not answer in time */
#define VKM58_ERR_PROTOCOL (-10212)      /* malformed answer from the module */
#define VKM58_ERR_NOT_VKM58 (-10213)     /* the slot holds another kind of module */
#define VKM58_ERR_PAGE_OVERFLOW (-10214) /* more words loaded than a cycle page holds */
#define VKM58_ERR_DATA_LAYOUT (-10215)   /* value counts do not match the enabled channels */
#define VKM58_ERR_MODE (-10216)          /* operation not possible in the configured mode */
#define VKM58_ERR_CORRECTION (-10217)    /* invalid output correction values */
#define VKM58_ERR_INVALID_PARAM (-10218) /* NULL pointer or value out of its domain */
#define VKM58_ERR_STOP_TIMEOUT (-10219)  /* module did not stop in time */
#define VKM58_ERR_RUNNING (-10221)       /* not possible while the module generates */

/* Defaults into a record: closed, 127.0.0.1:11111, a default configuration (every channel
 * disabled, range 0, memory source; 192000 Hz; cycle mode; data format 24; input stream off;
 * internal start), empty module information, unit calibration, factory correction. Does not read
 * the old contents. 0, or VKM58_ERR_INVALID_PARAM for NULL. */
int VKM58_Init(TVKM58 *rec);

/* Opens the module channel of slot 1..16 of the crate with this serial on addr (host byte
 * order) : port, checks that the slot holds a VKM58 and reads the module information, the
 * factory calibration and the factory correction into the record. The record stays open when a
 * later step fails (VKM58_IsOpened tells); VKM58_ERR_OPEN or a crate API code when the channel
 * itself could not be opened. */
int VKM58_Open(TVKM58 *rec, uint32_t addr, uint16_t port, const char *crateSerial, uint16_t slot);

/* 0 when open, VKM58_ERR_NOT_OPENED otherwise (also after the connection broke). */
int VKM58_IsOpened(const TVKM58 *rec);

/* Stops the receiving thread and closes the module channel; closing a closed record is 0. The
 * module keeps generating: stop it first when that is not wanted. */
int VKM58_Close(TVKM58 *rec);

/* Nearest achievable DAC rate to freq (Hz): the divider 96..512 of the 18.432 MHz clock whose
 * rate is closest to freq is written into cfg (freqDivider, outFreq) and the rate into *actual
 * (may be NULL). Rates above 192000 Hz give 192000, below 36000 Hz give 36000.
 * VKM58_ERR_FREQ when freq is not a positive finite number (cfg unchanged). */
int VKM58_FillOutFreq(TVKM58_CONFIG *cfg, double freq, double *actual);

/* Writes degrees as a phase field (turns, 0 <= value < 1) of an arithmetic generator record:
 * the initial phase or the phase step per point. flags must be 0. VKM58_ERR_SIGNAL_PARAMS when
 * degrees is not finite. */
int VKM58_FillArithPhaseDegree(double *field, double degrees, uint32_t flags);

/* Writes the configuration block and the correction block into the module (stopping it when it
 * runs, emptying its FIFO and both cycle pages). Channels at or above the module's channel count
 * must be disabled. Checked: range per modification, source (VKM58_ERR_ARITH_SRC), finite
 * amplitudes, offsets and phases (VKM58_ERR_SIGNAL_PARAMS), divider, input stream and sync start
 * values, correction values (positive F0, FD0, K). */
int VKM58_Configure(TVKM58 *rec);

/* Reads the module's configuration block into the record and resets the correction block to the
 * module's own factory values (enable 0). */
int VKM58_GetConfig(TVKM58 *rec);

/* Turns sample values into module words for the current configuration block. A point is one
 * value per enabled memory channel (enabled, source 0, channel below the module's channel count,
 * in channel order) and, when dout is given, one digital output word. dac holds *nDac values
 * (points * channels, point by point), dout *nDout words. Either may be empty: DAC values alone
 * leave the digital outputs as they are; digital words alone, while memory channels are enabled,
 * set the digital outputs for the next point (they are no points of their own); with no memory
 * channel every digital word is a point. flags VKM58_PREPARE_VOLTS: values are volts, clamped to
 * the channel's range, then corrected by the factory calibration; VKM58_PREPARE_RAW_CODES:
 * values are signed codes of the format's width (20 or 24 bits), clamped. On input *nWords is the
 * capacity of words; on return *nWords the words written and *nDac, *nDout the values used (whole
 * points only; fewer than given when the capacity ran out). VKM58_ERR_DATA_LAYOUT when the
 * counts do not form whole points, VKM58_ERR_BUF_SIZE when not even one point fits,
 * VKM58_ERR_SIGNAL_PARAMS for a value that is not a finite number. */
int VKM58_PrepareData(TVKM58 *rec, const double *dac, int *nDac, const uint32_t *dout, int *nDout,
                      uint32_t flags, uint32_t *words, int *nWords);

/* Sends prepared words: into the loading page in cycle mode, into the FIFO in stream mode. Waits
 * at most tout_ms for room in the module (the FIFO drains at the DAC rate) and returns the count
 * sent, fewer than n when the time ran out; tout_ms 0 sends what fits now. The two words of a
 * value in the two-word format are never split. Negative status on failure. */
int VKM58_Send(TVKM58 *rec, const uint32_t *words, uint32_t n, uint32_t tout_ms);

/* Receives up to n input stream words (echo or digital input words, never acknowledgements or
 * status) with their crate marks (marks may be NULL). Returns as soon as at least one word is
 * there, or 0 after tout_ms; negative status on failure. */
int VKM58_RecvInStreamData(TVKM58 *rec, uint32_t *words, uint32_t *marks, uint32_t n,
                           uint32_t tout_ms);

/* Waits until at least n input stream words are there to receive (n above the library's queue of
 * 1048576 words counts as that many), or tout_ms passes, without taking any. Returns the count
 * there (fewer than n when the time ran out); negative status on failure. A reader that needs a
 * known number of words (the echo of what it sent) wakes once instead of at every arrival. */
int VKM58_WaitInStreamData(TVKM58 *rec, uint32_t n, uint32_t tout_ms);

/* Cycle mode: makes the page loaded since the last switch the active one. When the module is
 * stopped it starts playing (at once, or at the DI2 edge of a slave); when it plays, the switch
 * happens at the end of the running cycle, so the output has no gap. flags must be 0. */
int VKM58_SwitchCyclePageRequest(TVKM58 *rec, uint32_t flags);
/* 0 when the requested switch (or start) has happened, VKM58_ERR_NOT_DONE while it has not
 * after tout_ms, another negative status on failure. */
int VKM58_SwitchCyclePageWaitDone(TVKM58 *rec, uint32_t tout_ms);

/* Stream mode: synchronous start (at once, or at the DI2 edge of a slave); an empty FIFO while
 * running then counts an underflow. flags must be 0. */
int VKM58_StreamStartRequest(TVKM58 *rec, uint32_t flags);
int VKM58_StreamStartWaitDone(TVKM58 *rec, uint32_t tout_ms);

/* Stream mode: asynchronous start at once, whatever the sync start mode: points take effect as
 * they arrive and an empty FIFO is the idle state, not an underflow. Used for asynchronous
 * outputs. flags must be 0. */
int VKM58_StreamStart(TVKM58 *rec, uint32_t flags);

/* Stops generation at once: the FIFO and the waiting start are dropped, the outputs keep their
 * last values. VKM58_Stop waits the record's default timeout (VKM_DEFAULT_TOUT_MS),
 * VKM58_StopWithTout at most tout_ms, for the module's confirmation (VKM58_ERR_STOP_TIMEOUT).
 * flags must be 0. */
int VKM58_Stop(TVKM58 *rec, uint32_t flags);
int VKM58_StopWithTout(TVKM58 *rec, uint32_t flags, uint32_t tout_ms);

/* Live amplitude and offset (volts) of channel ch when its source is an arithmetic generator;
 * also stored in the record's configuration block. */
int VKM58_SetArithAmp(TVKM58 *rec, uint32_t ch, double amplitude, double offset);

/* Live phase step (turns per point, a field written by VKM58_FillArithPhaseDegree) of
 * generator g; the phase goes on from where it is. Also stored in the record. */
int VKM58_SetArithSrcDelta(TVKM58 *rec, uint32_t g, const double *phaseStep);

/* Current levels of the digital inputs: bit 0 DI1, bit 1 DI2. */
int VKM58_DIAsyncIn(TVKM58 *rec, uint8_t *levels);

/* Module status (FIFO fill, underflows, points played, ...) asked from the module now. */
int VKM58_GetStatus(TVKM58 *rec, TVKM58_STATUS *status);

/* The module's last periodic status (sent every 100 ms unless VKM58_FLAG_STATUS_OFF), without
 * asking the module: no round trip, safe beside a thread that sends data. count (may be NULL)
 * receives how many have come since the module was opened, so that a caller can tell a status
 * sent after its own request from an older one. VKM58_ERR_NOT_DONE when none has come yet. */
int VKM58_GetLastStatus(const TVKM58 *rec, TVKM58_STATUS *status, uint64_t *count);

/* English ASCII text of a status of this library or of the crate API; never NULL. */
const char *VKM58_GetErrorString(int code);

#ifdef __cplusplus
} /* extern "C" */
#endif
