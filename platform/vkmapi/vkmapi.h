#pragma once

/*
 * vkmapi: the crate API. Plain C functions that talk to the crate server vkmd over TCP.
 *
 * Status convention (every function returning int unless its comment says otherwise):
 *   0         success;
 *   negative  a code of the catalogue below (VKM_ERR_*), text from VKM_GetErrorString().
 * VKM_Send and VKM_Recv return the number of words moved (0 or more) or a negative code.
 *
 * Connections. A TVKM record is one connection, owned by its caller and never shared between
 * connections. VKM_Init must be the first call on a record (it does not read the old contents).
 * Kinds of connection, chosen by the record's fields when it is opened:
 *   serial empty                    server control connection (VKM_OpenSvcControl);
 *   serial set, channel 0           crate control connection (VKM_OpenCrate);
 *   serial set, channel 1..16       module channel: the word pipe of the module in that slot.
 * Server and crate control connections hold nothing on the server between calls. When the
 * server closes one (it makes room for a new client that way, or it was restarted), the next call
 * opens it again by itself and the record stays open; a request cut off by the close is sent
 * again when the server's notice says it was not handled or when it is a query or a setting
 * (not for the mark functions). A module channel is never opened again by itself: its calls
 * report why it ended.
 *
 * Timeouts. Control requests wait at most the record's tout_ms (set by VKM_Init, 3000 ms) for
 * the server's answer; opening waits at most tout_ms for the TCP connection and the handshake.
 * VKM_Send and VKM_Recv wait at most their own tout_ms plus VKM_REPLY_GRACE_MS for the answer
 * of a working server (the server itself never waits longer than tout_ms). A server that closes
 * the connection or was never there gives an error at once; one that stops answering gives
 * VKM_ERR_TIMEOUT after the timeout, and the connection is then closed, because a late answer
 * could no longer be told apart.
 *
 * Threads. Separate records are independent and may be used from any threads at the same time.
 * On one open record, VKM_Send, VKM_Recv and the query functions may be called from several
 * threads at the same time (the stream worker sends while the application thread receives).
 * VKM_Init, the open functions and VKM_Close must not run concurrently with any other call on
 * the same record; VKM_Shutdown may.
 *
 * Text. Every text of this library and of the server's records is 7-bit ASCII, NUL-terminated.
 */

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#define VKM_SERIAL_SIZE 16           /* bytes of a crate serial field, NUL included */
#define VKM_MAX_CRATES 16            /* serials returned by VKM_GetCrates */
#define VKM_SLOT_COUNT 16            /* module slots of the largest crate; slots are 1..16 */
#define VKM_DEFAULT_PORT 11111       /* TCP port of the crate server */
#define VKM_DEFAULT_ADDR 0x7F000001u /* 127.0.0.1, host byte order */
#define VKM_DEFAULT_TOUT_MS 3000u
#define VKM_REPLY_GRACE_MS 1000u

/* Module ids that mean "no module in this slot". */
#define VKM_MODULE_ID_NONE 0x0000u
#define VKM_MODULE_ID_EMPTY 0xFFFFu

/* Crate state: only a crate in this state is ready for use. */
#define VKM_CRATE_STATE_READY 2u

/* Server parameters (VKM_SetServerParameter): per-module buffer sizes in 32-bit words. */
#define VKM_PARAM_MODULE_SEND_BUF_SIZE 512u /* words a module takes from the client ahead */
#define VKM_PARAM_MODULE_RECV_BUF_SIZE 513u /* words the server keeps for the client */
#define VKM_BUF_SIZE_MIN 1024u
#define VKM_BUF_SIZE_MAX 16777216u

/* Crate type codes (TVKM_CRATE_INFO.crate_type, TVKM_CRATE_STATISTIC.crate_type). */
typedef enum en_VKM_CrateTypes {
    VKM_CRATE_TYPE_UNKNOWN = 0,
    VKM_CRATE_TYPE_B16 = 10,
    VKM_CRATE_TYPE_B1 = 21,
    VKM_CRATE_TYPE_N16 = 30,
    VKM_CRATE_TYPE_N2 = 31,
    VKM_CRATE_TYPE_K15 = 32,
    VKM_CRATE_TYPE_P1 = 40,
    VKM_CRATE_TYPE_PN1 = 41
} en_VKM_CrateTypes;

/* Link between server and crate. VKM_IFACE_ANY is accepted wherever an interface is asked. */
typedef enum en_VKM_Interfaces {
    VKM_IFACE_ANY = 0,
    VKM_IFACE_USB = 1,
    VKM_IFACE_ETHERNET = 2
} en_VKM_Interfaces;

/* Mark modes of VKM_MakeStartMark and VKM_StartSecondMark. */
typedef enum en_VKM_MarkModes {
    VKM_MARK_OFF = 0, /* start marks only: disarm */
    VKM_MARK_DIN1_RISE = 1,
    VKM_MARK_DIN1_FALL = 2,
    VKM_MARK_DIN2_RISE = 3,
    VKM_MARK_DIN2_FALL = 4,
    VKM_MARK_INTERNAL = 5 /* start: one mark now; second: the controller's 1 s timer */
} en_VKM_MarkModes;

/* Sources of the controller's digital outputs (TVKM_CRATE_CONFIG.dout_mode). */
typedef enum en_VKM_DoutModes {
    VKM_DOUT_CONST0 = 0,
    VKM_DOUT_CONST1 = 1,
    VKM_DOUT_DIN1 = 4,
    VKM_DOUT_DIN2 = 5,
    VKM_DOUT_START_MARKS = 6,
    VKM_DOUT_SECOND_MARKS = 7
} en_VKM_DoutModes;

/* Connection record. The first four fields are the caller's to set before VKM_Open; the rest
 * belongs to the library. */
typedef struct TVKM
{
    uint32_t addr;                /* server IPv4 address, host byte order */
    uint16_t port;                /* server TCP port */
    char serial[VKM_SERIAL_SIZE]; /* crate serial, NUL-terminated; empty = server control */
    uint16_t channel;             /* 0 = crate control, 1..16 = module channel of that slot */
    uint8_t iface;                /* link the crate must use (en_VKM_Interfaces), 0 = any */
    uint8_t reserved0;
    uint32_t tout_ms; /* timeout of opening and of control requests */
    uint32_t magic;   /* set by VKM_Init; guards against uninitialised records */
    uint32_t reserved1;
    void *handle; /* the open connection, NULL when closed */
} TVKM;

/* One crate as listed by VKM_GetCratesEx and read by VKM_GetCrateInfo. */
typedef struct TVKM_CRATE_INFO
{
    uint8_t crate_type; /* en_VKM_CrateTypes */
    uint8_t iface;      /* en_VKM_Interfaces */
    uint8_t reserved[2];
} TVKM_CRATE_INFO;

/* Crate description: NUL-terminated texts. */
typedef struct TVKM_CRATE_DESCR
{
    char serial[32];
    char firmware_ver[64];
    char board_rev[32];
    char bootloader_ver[64];
    char fpga_ver[64];
    uint8_t reserved[24];
} TVKM_CRATE_DESCR;

/* Crate statistics. */
typedef struct TVKM_CRATE_STATISTIC
{
    uint16_t crate_type; /* en_VKM_CrateTypes */
    uint8_t iface;       /* en_VKM_Interfaces */
    uint8_t reserved0;
    uint16_t state;                     /* VKM_CRATE_STATE_READY when usable */
    uint16_t slot_count;                /* slots of the crate type, at most 16 */
    uint16_t module_id[VKM_SLOT_COUNT]; /* per slot (index = slot - 1); 0 or 0xFFFF = empty */
    uint32_t start_mark_count;          /* start marks made since the server started */
    uint32_t second_mark_count;         /* second marks made since the server started */
    uint16_t start_mark_mode;           /* last VKM_MakeStartMark mode (armed or 0) */
    uint16_t second_mark_mode;          /* running VKM_StartSecondMark mode, 0 = stopped */
    uint16_t config[7];                 /* last TVKM_CRATE_CONFIG applied, all 0 before */
    uint16_t open_channels;             /* module channels held by clients */
    uint32_t uptime_s;                  /* seconds since the server started */
    uint32_t flags;                     /* bit 0: simulated crate */
    uint8_t reserved[340];
} TVKM_CRATE_STATISTIC;

/* Statistics of the module in one slot. */
typedef struct TVKM_MODULE_STATISTIC
{
    uint16_t module_id;         /* 0 or 0xFFFF = empty slot */
    uint16_t slot;              /* 1..16 */
    uint32_t flags;             /* bit 0: channel held by a client; bit 1: intake stalled */
    uint64_t words_to_module;   /* words the module accepted from clients */
    uint64_t words_from_module; /* words delivered to clients */
    uint64_t words_dropped;     /* words lost because the receive buffer was full */
    uint32_t send_buf_size;     /* words, VKM_PARAM_MODULE_SEND_BUF_SIZE in force */
    uint32_t recv_buf_size;     /* words, VKM_PARAM_MODULE_RECV_BUF_SIZE in force */
    uint32_t recv_buf_fill;     /* words waiting for the client now */
    uint32_t reserved0;
    char name[32]; /* module type name of the simulation, NUL-terminated */
    uint8_t reserved[248];
} TVKM_MODULE_STATISTIC;

/* Crate configuration (VKM_Config). */
typedef struct TVKM_CRATE_CONFIG
{
    uint16_t user[4];      /* user lines, 0 */
    uint16_t dout_mode[2]; /* en_VKM_DoutModes of digital outputs 1 and 2 */
    uint16_t dout_enable;  /* 1: the controller drives its digital outputs */
} TVKM_CRATE_CONFIG;

/* Error catalogue. Codes -1000..-1099 belong to this library. */
#define VKM_OK 0
#define VKM_ERR_INVALID_PARAM (-1001)   /* "Invalid parameter" */
#define VKM_ERR_NOT_INITIALIZED (-1002) /* record not prepared by VKM_Init */
#define VKM_ERR_NOT_OPENED (-1003)
#define VKM_ERR_ALREADY_OPENED (-1004)
#define VKM_ERR_CONNECT (-1005) /* no server at that address and port */
#define VKM_ERR_CONNECT_TIMEOUT (-1006)
#define VKM_ERR_CONNECTION_LOST (-1007) /* server closed the connection or died */
#define VKM_ERR_TIMEOUT (-1008)         /* server did not answer in time */
#define VKM_ERR_PROTOCOL (-1009)        /* malformed answer from the server */
#define VKM_ERR_VERSION (-1010)         /* protocol versions of client and server differ */
#define VKM_ERR_CRATE_NOT_FOUND (-1011)
#define VKM_ERR_SLOT (-1012)          /* slot outside the crate's slots */
#define VKM_ERR_NO_MODULE (-1013)     /* empty slot */
#define VKM_ERR_BUSY (-1014)          /* module channel held by another client */
#define VKM_ERR_REFUSED (-1015)       /* server refuses opens */
#define VKM_ERR_WRONG_CHANNEL (-1016) /* operation not for this kind of connection */
#define VKM_ERR_UNKNOWN_PARAM (-1017)
#define VKM_ERR_PARAM_VALUE (-1018)
#define VKM_ERR_NOT_SUPPORTED (-1019) /* not offered by this server version */
#define VKM_ERR_CRATE_STATE (-1020)   /* crate not ready (state other than 2) */
#define VKM_ERR_NO_SYNC (-1021)       /* crate type makes no synchronization marks */
#define VKM_ERR_MARK_MODE (-1022)
#define VKM_ERR_CONFIG (-1023)          /* invalid crate configuration record */
#define VKM_ERR_CHANNEL_DROPPED (-1024) /* module channel closed by the server's operator */
#define VKM_ERR_RESOURCES (-1025)       /* out of memory or system resources */
#define VKM_ERR_PERMISSION (-1026)      /* change allowed only from the server's own host */
#define VKM_ERR_SERVER (-1027)          /* internal server failure */
#define VKM_ERR_SIZE (-1028)            /* record size argument too small */
#define VKM_ERR_SHUTDOWN (-1029)        /* server is shutting down */
#define VKM_ERR_NOT_ALLOWED (-1030)     /* server does not serve this computer's network */

/* Defaults into a record: 127.0.0.1:11111, empty serial, channel 0, any interface, tout_ms
 * 3000, closed. Does not read the old contents, so an open record must be closed first or its
 * connection leaks. Returns 0, or VKM_ERR_INVALID_PARAM for NULL. */
int VKM_Init(TVKM *rec);

/* Server control connection to addr (host order) : port. The fields are stored in the record
 * (serial emptied, channel 0). */
int VKM_OpenSvcControl(TVKM *rec, uint32_t addr, uint16_t port);

/* Crate control connection to the crate with this serial on addr:port, through iface (0 =
 * any link). VKM_ERR_CRATE_NOT_FOUND when the server has no such crate on that link. */
int VKM_OpenCrate(TVKM *rec, uint32_t addr, uint16_t port, uint8_t iface, const char *serial);

/* Opens the connection the record's fields describe (see the kinds above). A module channel is
 * held by one client at a time: a second open gives VKM_ERR_BUSY; an empty slot
 * VKM_ERR_NO_MODULE. */
int VKM_Open(TVKM *rec);

/* 0 when the record holds an open connection, VKM_ERR_NOT_OPENED otherwise (also after the
 * server closed it), VKM_ERR_NOT_INITIALIZED for a record VKM_Init never saw. */
int VKM_IsOpened(const TVKM *rec);

/* Closes the connection; closing a closed record is 0. A module channel becomes free for other
 * clients at once. */
int VKM_Close(TVKM *rec);

/* Server version, one byte per part, major in the highest byte (2.1.0.0 = 0x02010000). Asks the
 * server each time, so it also checks that the connection still works. Any connection kind. */
int VKM_GetServerVersion(TVKM *rec, uint32_t *version);

/* Sets a server parameter: id VKM_PARAM_MODULE_SEND_BUF_SIZE or VKM_PARAM_MODULE_RECV_BUF_SIZE,
 * value a uint32_t count of words within VKM_BUF_SIZE_MIN..VKM_BUF_SIZE_MAX, size 4. The new
 * sizes hold server-wide for every module. Server or crate control connection. */
int VKM_SetServerParameter(TVKM *rec, uint32_t id, const void *value, uint32_t size);

/* Serials of up to 16 crates the server knows, NUL-padded; unused entries are empty strings.
 * Server or crate control connection; every server version. */
int VKM_GetCrates(TVKM *rec, char serials[VKM_MAX_CRATES][VKM_SERIAL_SIZE]);

/* Crates of the server with their info records. flags must be 0. found (may be NULL) receives
 * the number of crates the server knows; returned (may be NULL) the number written, at most max.
 * With max 0 only the count is read and serials and infos may be NULL; otherwise both must hold
 * max entries. Server version 2.0.0.0 or later (VKM_ERR_NOT_SUPPORTED before). */
int VKM_GetCratesEx(TVKM *rec, uint32_t max, uint32_t flags, uint32_t *found, uint32_t *returned,
                    char (*serials)[VKM_SERIAL_SIZE], TVKM_CRATE_INFO *infos);

/* Type and link of the crate of a crate control connection. */
int VKM_GetCrateInfo(TVKM *rec, TVKM_CRATE_INFO *info);

/* Description and statistics of a crate by serial and link (0 = any), on a server or crate
 * control connection. size is the caller's record size in bytes (280 and 416); at most that
 * many bytes are written, VKM_ERR_SIZE when it is 0. Server version 2.0.0.0 or later. */
int VKM_GetCrateDescr(TVKM *rec, uint8_t iface, const char *serial, TVKM_CRATE_DESCR *descr,
                      uint32_t size);
int VKM_GetCrateStatistic(TVKM *rec, uint8_t iface, const char *serial, TVKM_CRATE_STATISTIC *stat,
                          uint32_t size);

/* Statistics of the module in slot 1..16 of a crate (size 328, rules as above). An empty slot
 * gives 0 with module_id 0xFFFF. Server version 2.0.0.0 or later. */
int VKM_GetModuleStatistic(TVKM *rec, uint8_t iface, const char *serial, uint16_t slot,
                           TVKM_MODULE_STATISTIC *stat, uint32_t size);

/* The 16 module ids of the crate of a crate control connection (0xFFFF = empty slot, and for
 * slots beyond the crate's slot count). */
int VKM_GetCrateModules(TVKM *rec, uint16_t ids[VKM_SLOT_COUNT]);

/* Applies a crate configuration on a crate control connection. VKM_ERR_CONFIG for dout modes
 * outside en_VKM_DoutModes or dout_enable above 1; VKM_ERR_NO_SYNC for crate types without
 * synchronization support. */
int VKM_Config(TVKM *rec, const TVKM_CRATE_CONFIG *cfg);

/* Start marks on a crate control connection: mode 5 makes one start mark now; 1..4 arm the mark
 * on the next matching edge of the controller's digital input; 0 disarms. */
int VKM_MakeStartMark(TVKM *rec, uint32_t mode);

/* Second marks: mode 5 the controller's 1 s timer; 1..4 every matching input edge. */
int VKM_StartSecondMark(TVKM *rec, uint32_t mode);
int VKM_StopSecondMark(TVKM *rec);

/* Module channel: sends n words to the module, waiting at most tout_ms for room in the module's
 * intake. Returns the count accepted (0..n; fewer than n when the timeout ran out; tout_ms 0
 * takes what fits at once) or a negative code. Words are accepted in order. */
int VKM_Send(TVKM *rec, const uint32_t *words, uint32_t n, uint32_t tout_ms);

/* Module channel: receives up to n words, waiting at most tout_ms for all n. Returns the count
 * received (0..n) or a negative code. marks (may be NULL) receives per word the crate's mark
 * value at the time the module produced it: start-mark counter in the upper 16 bits, second-mark
 * counter in the lower 16 bits. */
int VKM_Recv(TVKM *rec, uint32_t *words, uint32_t *marks, uint32_t n, uint32_t tout_ms);

/* Module channel: receives up to n words (at most 65536) as soon as some are there, for a
 * thread that waits for whatever the module sends. Waits at most tout_ms for the first word;
 * once words wait, the server gathers more for at most gather_ms after the oldest of them
 * arrived, except words the module sends for someone waiting (command answers, events), which
 * come at once. Returns the count received (0 when tout_ms passed with nothing) or a negative
 * code; VKM_ERR_NOT_SUPPORTED from a server of protocol 1.0, which offers only VKM_Recv.
 * marks as for VKM_Recv. */
int VKM_RecvReady(TVKM *rec, uint32_t *words, uint32_t *marks, uint32_t n, uint32_t tout_ms,
                  uint32_t gather_ms);

/* Ends the use of an open record's connection, for a program that is closing it: every call
 * waiting on the record (a VKM_Recv or VKM_RecvReady in another thread) returns
 * VKM_ERR_NOT_OPENED at once, and so does every later call until VKM_Close. Unlike the other
 * functions it may run while other calls on the same record run. */
int VKM_Shutdown(TVKM *rec);

/* English ASCII text of a status; never NULL; "Unknown error" for codes outside the catalogue. */
const char *VKM_GetErrorString(int code);

#ifdef __cplusplus
} /* extern "C" */
#endif

#ifdef __cplusplus
static_assert(sizeof(TVKM_CRATE_INFO) == 4, "TVKM_CRATE_INFO layout");
static_assert(sizeof(TVKM_CRATE_DESCR) == 280, "TVKM_CRATE_DESCR layout");
static_assert(sizeof(TVKM_CRATE_STATISTIC) == 416, "TVKM_CRATE_STATISTIC layout");
static_assert(sizeof(TVKM_MODULE_STATISTIC) == 328, "TVKM_MODULE_STATISTIC layout");
static_assert(sizeof(TVKM_CRATE_CONFIG) == 14, "TVKM_CRATE_CONFIG layout");
#else
_Static_assert(sizeof(TVKM_CRATE_INFO) == 4, "TVKM_CRATE_INFO layout");
_Static_assert(sizeof(TVKM_CRATE_DESCR) == 280, "TVKM_CRATE_DESCR layout");
_Static_assert(sizeof(TVKM_CRATE_STATISTIC) == 416, "TVKM_CRATE_STATISTIC layout");
_Static_assert(sizeof(TVKM_MODULE_STATISTIC) == 328, "TVKM_MODULE_STATISTIC layout");
_Static_assert(sizeof(TVKM_CRATE_CONFIG) == 14, "TVKM_CRATE_CONFIG layout");
#endif
