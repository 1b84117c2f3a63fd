/*
 * host.h -- the services a plug-in object may call on its host.
 *
 * Plain C, C types only, C linkage. A plug-in library is compiled against this header alone;
 * its references to the host_* routines are resolved by the dynamic loader when the host loads
 * the library. Nothing C++ crosses this boundary.
 *
 * Every routine names the thread that may call it:
 *   main thread  -- the host's user-interface thread (creation, painting, inspector, queue runs)
 *   any thread   -- safe from every thread, including the one that fires clocks
 *   audio thread -- the thread that runs perform routines (none of the host_* routines!)
 *
 * Conventions
 *   - host_err results are 0 for success and non-zero for failure.
 *   - "object" parameters are pointers to blocks that begin with a host_object header.
 *   - Texts are UTF-8 and NUL-terminated; the host copies what it keeps.
 */
#pragma once

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#define HOST_STATIC_ASSERT(cond, msg) static_assert(cond, msg)
#else
#define HOST_STATIC_ASSERT(cond, msg) _Static_assert(cond, msg)
#endif

/* ---------------------------------------------------------------------------------------------
 * Values
 * ------------------------------------------------------------------------------------------- */

typedef int64_t host_err;

/* An interned name. The record lives as long as the host; its text never changes. */
typedef struct host_symbol {
    const char* name; /* the text */
    void* thing;      /* the object currently bound to this name, or NULL */
} host_symbol;

/* Atom kinds (16-bit codes). */
enum { HOST_ATOM_NOTHING = 0, HOST_ATOM_LONG = 1, HOST_ATOM_FLOAT = 2, HOST_ATOM_SYMBOL = 3, HOST_ATOM_OBJECT = 4 };

typedef union host_atom_value {
    int64_t l;
    double f;
    host_symbol* s;
    void* o;
} host_atom_value;

/* A 16-byte value cell: kind in bytes 0-1, bytes 2-7 unused, value in bytes 8-15.
 * Argument arrays cross the boundary by plain copying. */
typedef struct host_atom {
    uint16_t kind;
    uint16_t unused[3];
    host_atom_value value;
} host_atom;

HOST_STATIC_ASSERT(sizeof(host_atom) == 16, "atoms are 16 bytes");
HOST_STATIC_ASSERT(offsetof(host_atom, value) == 8, "the atom value sits at byte 8");

/* A routine the host calls by pointer. It is stored as this generic type and always called
 * through the exact signature its argument-type code (or, for code HOST_ARG_PRIVATE, its method
 * name) implies; see "Method calling conventions" below. */
typedef void (*host_method)(void);

/* Argument-type codes of methods and creation routines. */
enum {
    HOST_ARG_NONE = 0,           /* fn(object) */
    HOST_ARG_LONG = 1,           /* fn(object, int64_t) */
    HOST_ARG_FLOAT = 2,          /* fn(object, double) */
    HOST_ARG_SYMBOL = 3,         /* fn(object, host_symbol*) */
    HOST_ARG_VARARGS = 8,        /* fn(object, host_symbol* selector, int32_t argc, host_atom* argv) */
    HOST_ARG_PRIVATE = 9,        /* signature fixed by the method's name; never sent from a patch */
    HOST_ARG_VARARGS_RESULT = 14 /* fn(object, selector, argc, argv, host_atom* result) */
};

typedef struct host_color {
    double red, green, blue, alpha; /* each 0..1 */
} host_color;

typedef struct host_rect {
    double x, y, width, height;
} host_rect;

typedef struct host_point {
    double x, y;
} host_point;

/* ---------------------------------------------------------------------------------------------
 * Host records the plug-in reads or writes directly
 * ------------------------------------------------------------------------------------------- */

typedef struct host_class host_class;

/* Every host object starts with this header: classes, attributes, clocks, views, layers and
 * instances alike, so that any object can be asked for its methods. */
typedef struct host_object {
    host_class* cls;    /* the object's class */
    void* host_private; /* host-owned state; never touched by plug-ins */
} host_object;

/* The class record. Plug-ins only ever OR bits into `flags`. */
struct host_class {
    host_object ob;
    host_symbol* name; /* class name as created */
    uint32_t flags;    /* class flags word (bit 4: box class) */
    uint32_t reserved;
    void* host_private; /* host-owned class state */
};

/* The box part of an instance header. */
typedef struct host_box_record {
    host_object ob;
    void* own_object;     /* the object the box shows; the framework sets it to the instance */
    void* host_private;   /* host-owned box state (views, layers) */
    uint32_t audio_flags; /* box audio flags word; bit 1: audio set up by the object itself */
    uint32_t reserved;
} host_box_record;

/* The header of an object with audio but no box. */
typedef struct host_audio_record {
    host_object ob;
    void* audio_private;  /* host-owned audio state */
    uint32_t audio_flags; /* audio flags word; bit 1: audio set up by the object itself */
    uint32_t reserved;
} host_audio_record;

/* The header that starts every instance of a plug-in class: a box object with audio. The user
 * object is placed right behind it. Objects without a box use the same header and read it as a
 * host_audio_record. */
typedef struct host_instance_header {
    host_box_record box;
    void* audio_private; /* host-owned audio state */
    void* reserved[2];
} host_instance_header;

HOST_STATIC_ASSERT(sizeof(host_instance_header) >= sizeof(host_audio_record),
                   "an instance header can be read as an audio record");

/* One touch or pen event, as the host delivers it to "mt_" mouse methods. */
typedef struct host_multitouch {
    int32_t index; /* byte 0 */
    int32_t unused0;
    int32_t type; /* byte 8 */
    int32_t unused1;
    double x;          /* byte 16 */
    double y;          /* byte 24 */
    int32_t modifiers; /* byte 32 */
    int32_t unused2;
    double extra[5]; /* bytes 40, 48, 56, 64, 72 */
} host_multitouch;

HOST_STATIC_ASSERT(offsetof(host_multitouch, type) == 8, "multitouch type at byte 8");
HOST_STATIC_ASSERT(offsetof(host_multitouch, x) == 16, "multitouch x at byte 16");
HOST_STATIC_ASSERT(offsetof(host_multitouch, modifiers) == 32, "multitouch modifiers at byte 32");
HOST_STATIC_ASSERT(offsetof(host_multitouch, extra) == 40, "multitouch extras from byte 40");

/* Attribute flags. */
enum {
    HOST_ATTR_GET_OPAQUE_USER = 0x100, /* users cannot read it */
    HOST_ATTR_SET_OPAQUE_USER = 0x200, /* users cannot set it (also: hidden from the inspector) */
    HOST_ATTR_SET_OPAQUE = 0x002       /* nobody can set it through the host */
};

/* Box creation flags (bits the host interprets). */
enum {
    HOST_BOX_NODEFAULT_ATTRS = 0x0001,
    HOST_BOX_GROWY = 0x0002,
    HOST_BOX_GROWBOTH = 0x0004,
    HOST_BOX_IGNORELOCKCLICK = 0x0040,
    HOST_BOX_HILITE = 0x0200,
    HOST_BOX_TRANSPARENT = 0x0100,
    HOST_BOX_NOGROW = 0x1000,
    HOST_BOX_MULTITOUCH = 0x4000000
};

/* ---------------------------------------------------------------------------------------------
 * Method calling conventions
 *
 * Methods a class registers under these names with HOST_ARG_PRIVATE are called by the host as:
 *   "dsp64"      void (object, void* chain, int16_t* counts, double sample_rate,
 *                      int64_t max_vector, int64_t flags)
 *                counts: one entry per signal inlet (as many as host_dsp_setup gave the
 *                object), then one per signal outlet, and no more; an entry is non-zero when
 *                a signal reaches that port. Outlets made with host_outlet_new are message
 *                outlets and have no entry, so for an object made through this header the
 *                table holds its signal inlets' entries alone (NULL when it has none).
 *   "paint"      void (object, void* view)
 *   "oksize"     void* (object, host_rect* proposed)      -- may change *proposed in place
 *   "notify"     host_err (object, host_symbol* sender_name, host_symbol* message,
 *                          void* sender, void* data)
 *   "assist"     void (object, void* box, int64_t kind, int64_t index, char* text /256 bytes/)
 *                kind 1: inlet, kind 2: outlet
 *   "mouseenter" "mouseleave" "mousedown" "mouseup" "mousemove" "mousedrag" "mousedragdelta"
 *   "mousedoubleclick"
 *                void (object, void* view, host_point point, int32_t modifiers)
 *   "mt_mouseenter" ... "mt_mousedrag"
 *                void (object, void* view, const host_multitouch* touch)
 *   "focusgained" "focuslost"      void (object, void* view)
 *   "key"        void (object, void* view, int64_t keycode, int64_t modifiers, int64_t text)
 *   "dblclick" "okclose" "edclose" "loadbang"   void (object)
 *   "getplaystate" void (object, int32_t* state, double* position, int32_t* loop)
 *   "patchlineupdate" void (object, void* line, int64_t updatetype, void* src, int64_t outlet,
 *                           void* dst, int64_t inlet)
 *   "fileusage"  void (object, void* usage)
 *   "appendtodictionary" void (object, void* dictionary)
 *   "getvalueof" host_err (object, int32_t* count, host_atom** atoms)  -- host frees *atoms
 *   "setvalueof" host_err (object, int32_t count, host_atom* atoms)
 *   "boxarguments" void (object)  -- never called: a class registers it to say that it reads the
 *                words of its box text before the first "@name" setting (the host need not
 *                warn that they are ignored)
 *   any other    void (object, const char* name, ...)  -- texts, terminated by NULL
 *
 * Methods of host objects, found with host_object_get_method:
 *   attribute "getname"    host_symbol* (void* attribute)
 *   attribute "gettype"    host_symbol* (void* attribute)
 *   attribute "setmethod"  host_err (void* attribute, host_symbol* which /"get"|"set"/,
 *                                    host_method accessor /NULL: the default accessor/)
 *   view "getboxlayer"     void* (void* view, void* box, host_symbol* layer_name)
 *   layer "getsurface"     void* (void* layer)
 *   audio chain "dsp_add64" (direct method)
 *                          void (void* chain, void* object, host_perform_routine perform,
 *                                int64_t flags, void* user_data)
 * ------------------------------------------------------------------------------------------- */

/* Instance creation routine, registered with host_class_new (argument code HOST_ARG_VARARGS).
 * argv holds the object's own arguments, then its "@name values..." attribute settings. A box
 * class (one prepared with host_class_box_init) takes its settings from a dictionary only: the
 * host puts every setting of the box text, and every saved attribute value, into a dictionary
 * (key: the attribute name; value: its atoms) and passes that dictionary as one object atom
 * after the object's own arguments, in place of the "@" atoms (see host_object_dictionary_arg).
 * A box class ignores "@" atoms: settings passed that way are lost without a word. An object
 * without a box takes its settings as atoms (host_attr_args_process). */
typedef void* (*host_create_routine)(host_symbol* name, int64_t argc, host_atom* argv);
/* Instance free routine: releases what the object holds; the host frees the block after. */
typedef void (*host_free_routine)(void* object);

/* Attribute accessors. A getter fills (*count, *atoms): when *count matches and *atoms is not
 * NULL it writes into the caller's array, otherwise it frees that array (if any) and allocates
 * a new one with host_mem_alloc. */
typedef host_err (*host_attr_getter)(void* object, void* attribute, int32_t* count, host_atom** atoms);
typedef host_err (*host_attr_setter)(void* object, void* attribute, int32_t count, host_atom* atoms);

typedef void (*host_clock_routine)(void* owner);
typedef void (*host_queue_routine)(void* owner);
typedef void (*host_defer_routine)(void* object, void* data, int32_t argc, host_atom* argv);

/* Per-block audio routine installed through the chain's "dsp_add64". */
typedef void (*host_perform_routine)(void* object, void* chain, double** ins, int64_t num_ins, double** outs,
                                     int64_t num_outs, int64_t frames, int64_t flags, void* user_data);

/* ---------------------------------------------------------------------------------------------
 * Symbols, atoms, memory                                                           any thread
 * ------------------------------------------------------------------------------------------- */

/* One handle per text, usable before any entry point runs (from static initialisers). NULL only
 * when the host has no memory left for a new name. */
host_symbol* host_symbol_intern(const char* text);
/* Interns the text through the host's translation table (user-visible labels). */
host_symbol* host_symbol_intern_translated(const char* text);

void host_atom_set_long(host_atom* atom, int64_t value);
void host_atom_set_float(host_atom* atom, double value);
void host_atom_set_symbol(host_atom* atom, host_symbol* value);
void host_atom_set_object(host_atom* atom, void* value);
/* Integer and float atoms convert into each other numerically; other kinds read as 0/NULL. */
int64_t host_atom_get_long(const host_atom* atom);
double host_atom_get_float(const host_atom* atom);
host_symbol* host_atom_get_symbol(const host_atom* atom);
void* host_atom_get_object(const host_atom* atom);

/* Renders atoms as text, separated by spaces. When *text is NULL the host allocates the buffer
 * (free it with host_mem_free) and stores its size in *size. Flag 2: quote symbols that would
 * not read back as one symbol. */
host_err host_atoms_to_text(int64_t count, const host_atom* atoms, int32_t* size, char** text, int64_t flags);

/* NULL when the memory cannot be had. */
void* host_mem_alloc(size_t bytes);
void host_mem_free(void* block);

/* ---------------------------------------------------------------------------------------------
 * Classes, attributes, theme                                                       main thread
 * ------------------------------------------------------------------------------------------- */

/* size: bytes of one instance, header included. */
host_class* host_class_new(const char* name, host_create_routine create, host_free_routine free_routine, int64_t size,
                           host_method menu, int32_t arg_type);
host_err host_class_add_method(host_class* cls, host_method method, const char* name, int32_t arg_type);
/* name_space: "box" or "nobox". */
host_err host_class_register(host_symbol* name_space, host_class* cls);

/* Attribute objects. get/set may be NULL: the host then reads and writes the instance block at
 * the given byte offset itself. For arrays, count_offset 0 means a fixed element count.
 *
 * An attribute stored by offset (get NULL: the host reads its value from the block) is given
 * its first value by the host; the object never writes it, so until then it holds zeros (a
 * colour is transparent black). The host applies, through the attribute's setter, the first of:
 * the current colour of the theme role tied to it with host_class_register_default_color, its
 * "default" meta-attribute, its "defaultname" meta-attribute; with none of them it stays zero.
 * It does so once per instance, after the object is constructed and before any other value
 * reaches the attribute: when the creation routine first calls host_attr_dictionary_process or
 * host_attr_args_process, or as it returns when it calls neither. Saved values and box text
 * settings come after the defaults, so they win. Attributes with a getter keep the values their
 * object gives them: the host applies no default to them. */
void* host_attr_offset_new(const char* name, host_symbol* type, int64_t flags, host_method get, host_method set,
                           int64_t offset);
void* host_attr_offset_array_new(const char* name, host_symbol* type, int64_t max_count, int64_t flags, host_method get,
                                 host_method set, int64_t count_offset, int64_t data_offset);
host_err host_class_add_attribute(host_class* cls, void* attribute);
/* A time attribute (value with a unit the host manages). flags: 0 or HOST_ATTR_SET_OPAQUE_USER. */
host_err host_class_add_time_attribute(host_class* cls, const char* name, const char* label, int64_t flags);
void* host_class_attr_get(host_class* cls, host_symbol* attribute_name);

/* Meta-attributes are kept in the order added; adding one that exists replaces its value in
 * place. */
host_err host_class_attr_add_meta_parse(host_class* cls, const char* attribute_name, const char* meta_name,
                                        host_symbol* type, int64_t flags, const char* text);
/* format: one letter per value: 's' host_symbol*, 'l' int64_t, 'd' double. */
host_err host_class_attr_add_meta_format(host_class* cls, const char* attribute_name, const char* meta_name,
                                         host_symbol* type, int64_t flags, const char* format, ...);
host_err host_class_attr_add_meta_atoms(host_class* cls, const char* attribute_name, const char* meta_name,
                                        host_symbol* type, int64_t flags, int64_t argc, const host_atom* argv);
/* Gives a standard box attribute (colours, fonts) its standard inspector style. */
host_err host_class_attr_set_style(host_class* cls, const char* attribute_name);
/* Ties an attribute's default to a theme colour, so theme changes reach it. */
host_err host_class_register_default_color(host_class* cls, host_symbol* attribute_name, host_symbol* theme_color);

/* Numbered default colours of the theme (37, 38, 39 and 41 among them). */
const char* host_theme_default_color_text(int64_t index);    /* "r g b a", or "" when unknown */
host_symbol* host_theme_default_color_symbol(int64_t index); /* its role name, or "" */
/* Current colour of a theme role; object may be NULL. */
host_err host_object_theme_color_get(void* object, host_symbol* role, host_color* color);

/* The host's standard setter for RGBA colour attributes (four doubles at the data offset). */
host_err host_attr_set_rgba(void* object, void* attribute, int32_t count, host_atom* atoms);

/* ---------------------------------------------------------------------------------------------
 * Objects                                                                          main thread
 * ------------------------------------------------------------------------------------------- */

/* A zero-filled block of the class's instance size, header filled in. */
void* host_object_alloc(host_class* cls);
/* Frees any host object: instances (through their class's free routine), clocks, dictionaries.
 * Pending deferred calls, clocks and queue runs of the object are dropped. NULL is ignored. */
void host_object_free(void* object);
/* A method of the object's class, or NULL. */
host_method host_object_get_method(void* object, host_symbol* name);
/* Sends message (with data) to every object attached to `object`.             any thread */
host_err host_object_notify(void* object, host_symbol* message, void* data);
/* Registers `subject` under a generated name in name_space and attaches `listener` to it, so
 * the listener receives the subject's notifications. Returns the subject. */
void* host_object_attach_register(host_symbol* name_space, void* listener, void* subject);

int64_t host_object_attr_get_long(void* object, host_symbol* attribute);
/* Same in/out convention as host_attr_getter. */
host_err host_object_attr_get_values(void* object, host_symbol* attribute, int32_t* count, host_atom** atoms);
host_err host_object_attr_set_values(void* object, host_symbol* attribute, int32_t count, const host_atom* atoms);

host_symbol* host_object_class_name(void* object);
int32_t host_object_class_name_equals(void* object, host_symbol* name);

/* Console. object may be NULL (a line not attributed to any object). Texts are printed as they
 * stand; they are never used as format strings. */
void host_object_post(void* object, const char* text);
void host_object_warn(void* object, const char* text);
void host_object_error(void* object, const char* text);

/* Box text arguments: "3 @interval 40" -- the index of the first attribute setting. A
 * dictionary atom (host_object_dictionary_arg) also ends the object's own arguments. */
int16_t host_attr_args_offset(int16_t argc, const host_atom* argv);
/* Applies every "@name values..." setting among the arguments; errors go to the console. */
host_err host_attr_args_process(void* object, int16_t argc, const host_atom* argv);
/* The dictionary a box is being created from (an object atom of class "dictionary" among the
 * arguments), or NULL. It is the only way attribute settings reach a box class at creation; see
 * host_create_routine. */
void* host_object_dictionary_arg(int64_t argc, const host_atom* argv);
/* Applies the attribute values saved in a dictionary. */
host_err host_attr_dictionary_process(void* object, void* dictionary);

/* Appends one message (selector NULL: the atoms alone) to a message buffer such as the preset
 * store bound to "_preset". */
host_err host_binbuf_insert(void* binbuf, host_symbol* selector, int64_t argc, const host_atom* argv);

/* The inlet through which the message being handled arrived (0 = leftmost). */
int64_t host_proxy_inlet_number(void* object);

/* Dictionaries are host objects of class "dictionary"; free one with host_object_free. */
void* host_dictionary_new(void);
/* The dictionary registered under name with one more reference, or NULL. */
void* host_dictionary_find_retain(host_symbol* name);
host_err host_dictionary_release(void* dictionary);

/* ---------------------------------------------------------------------------------------------
 * Scheduling
 * ------------------------------------------------------------------------------------------- */

/* A clock fires its routine once per delay, at or after its due time, on the host's scheduler
 * thread or on its main thread (never on the audio thread); re-armed from its own routine, it
 * counts from its due time. Free it with host_object_free.                      main thread
 *
 * The reference host's timing promise in real time: clocks fire on the main thread, every one
 * that is due in the same turn (with a JACK server, a turn may be served by the JACK client's
 * thread after its cycle, in the sleeping main thread's stead: host_is_main_thread() says yes
 * there, and never two threads at once). While audio runs they are served when audio arrives: a
 * clock due between two audio deliveries fires with the next one (at most one delivery late;
 * about one and a half if the audio stalls), so a 1 ms clock that drains what the audio thread
 * received reaches every sample about a millisecond at most after the host received it, plus
 * the main thread's own delay. Without audio a clock fires at its due time. A host option
 * (zelk's --scheduler-grain MS) may serve clocks on a coarser grid instead, leaving that
 * cadence. In virtual time every clock fires exactly when due. */
void* host_clock_new(void* owner, host_clock_routine routine);
void host_clock_delay_ms(void* clock, double milliseconds); /* any thread; replaces a pending one */
void host_clock_unset(void* clock);                         /* any thread; harmless when idle */

/* A queue element runs its routine once on the main thread after host_queue_set; requests made
 * before that run coalesce into it.                                             main thread */
void* host_queue_new(void* owner, host_queue_routine routine);
void host_queue_set(void* queue);  /* any thread */
void host_queue_free(void* queue); /* main thread; drops a pending run */

/* Runs routine(object, data, argc, argv) on the main thread later; the atoms are copied. Calls
 * still pending when object is freed are dropped.                                any thread */
void host_defer(void* object, host_defer_routine routine, void* data, int32_t argc, const host_atom* argv);

int32_t host_is_main_thread(void); /* any thread */

/* ---------------------------------------------------------------------------------------------
 * Outlets                                                                main or scheduler thread
 * ------------------------------------------------------------------------------------------- */

/* type: a message type such as "bang", or NULL for an untyped outlet. The outlet carries
 * messages only (it has no entry in the "dsp64" counts table). Outlets are numbered from the
 * left, 0 = leftmost, and the host appends each new outlet at the right: the first outlet an
 * object creates is its leftmost, so objects create theirs from left to right. */
void* host_outlet_new(void* object, const char* type);
void* host_outlet_list(void* outlet, host_symbol* selector, int16_t argc, const host_atom* argv);
void* host_outlet_anything(void* outlet, host_symbol* selector, int16_t argc, const host_atom* argv);

/* ---------------------------------------------------------------------------------------------
 * Audio                                                                            main thread
 * ------------------------------------------------------------------------------------------- */

float host_sample_rate(void);
int32_t host_vector_size(void);
/* Gives an instance `signal_inlets` signal inlets and enters it into the audio engine. */
void host_dsp_setup(void* object, int32_t signal_inlets);
void host_dsp_free(void* object);     /* objects without a box */
void host_box_dsp_free(void* object); /* box objects */
void host_class_dsp_init_box(host_class* cls);
/* A method for calling directly, and the target to pass as its first argument. */
host_method host_object_direct_method(void* object, host_symbol* name);
void* host_object_direct_target(void* object, host_symbol* name);

/* ---------------------------------------------------------------------------------------------
 * Files                                                                            main thread
 * ------------------------------------------------------------------------------------------- */

#define HOST_PATH_MAX 2048
#define HOST_TYPELIST_MAX 32

/* Four-character codes, first character in the most significant byte. */
#define HOST_FOURCC(a, b, c, d) (((uint32_t)(a) << 24) | ((uint32_t)(b) << 16) | ((uint32_t)(c) << 8) | (uint32_t)(d))

/* Fills types (room for HOST_TYPELIST_MAX) with a host-defined list: 1 patchers and help
 * files, 2 external object libraries. */
void host_typelist_make(uint32_t* types, int64_t which, int16_t* count);
/* Looks name up in the search path (types NULL or count 0: any type). On success writes the
 * folder id and the file's type ("fold" for a folder) and returns 0; otherwise leaves them and
 * returns non-zero. name may be rewritten to the found file's exact name, so it must have room
 * for HOST_PATH_MAX bytes. */
int16_t host_locate_file(char* name, uint16_t* path_id, uint32_t* type, const uint32_t* types, int16_t count);
/* Absolute "/"-separated path of name in folder path_id (name "" : the folder itself). */
host_err host_path_to_absolute(uint16_t path_id, const char* name, char* out /* HOST_PATH_MAX */);
/* Converts a path to the host's form; style 0 native, type 1 absolute. */
host_err host_path_conform(const char* source, char* out /* HOST_PATH_MAX */, int16_t style, int16_t type);
/* The folder id of an absolute folder path. */
host_err host_path_from_pathname(const char* pathname, uint16_t* path_id);
/* The id of the folder `name` inside folder path_id (name "" : path_id itself). */
host_err host_path_get(uint16_t path_id, const char* name, uint16_t* folder_id);
host_err host_path_create_folder(uint16_t parent_id, const char* name, uint16_t* new_id);
/* Modification dates: seconds since the epoch, 0 when unknown. */
host_err host_path_file_moddate(const char* name, uint16_t path_id, uint64_t* date);
host_err host_path_moddate(uint16_t path_id, uint64_t* date);

/* ---------------------------------------------------------------------------------------------
 * Boxes, views and drawing                                                         main thread
 * ------------------------------------------------------------------------------------------- */

typedef struct host_gfx host_gfx; /* a drawing context */

/* Prepares a class as a box class (flags: 0 or HOST_BOX_MULTITOUCH). Adds the box attributes
 * ("patching_rect" among them). */
void host_class_box_init(host_class* cls, int64_t flags);
/* Creates the box of an instance; argv are its creation arguments (may be NULL). */
host_err host_box_new(void* object, int64_t flags, int64_t argc, const host_atom* argv);
void host_box_free(void* object);
/* The box has applied its saved state and may be shown. */
void host_box_ready(void* object);
/* Requests a repaint. Requests coalesce; the host then sends "paint" once per view. any thread */
void host_box_redraw(void* object);
/* The default handling of a box notification. */
host_err host_box_notify(void* object, host_symbol* sender_name, host_symbol* message, void* sender, void* data);
/* The box rectangle in that view's coordinates (x, y: position in the view). */
host_err host_box_rect_for_view(void* object, void* view, host_rect* rect);
/* The view's drawing context while it paints. */
host_gfx* host_view_graphics(void* view);

/* Named layers, cached per box and view. host_layer_start returns a context only when the layer
 * is new, invalidated or resized; NULL while the cached image is valid. A layer that is started
 * and never ended keeps its pixels and stays valid until invalidated. */
host_gfx* host_layer_start(void* object, void* view, host_symbol* name, double width, double height);
host_err host_layer_end(void* object, void* view, host_symbol* name);
/* Composites the layer over the view at (x, y) of the box. */
host_err host_layer_paint(void* object, void* view, host_symbol* name, double x, double y);
/* Marks the layer out of date in one view, or in every view when view is NULL. Cheap. */
host_err host_layer_invalidate(void* object, void* view, host_symbol* name);

void host_gfx_set_source_rgba(host_gfx* gfx, const host_color* color);
void host_gfx_set_line_width(host_gfx* gfx, double width);
void host_gfx_move_to(host_gfx* gfx, double x, double y);
void host_gfx_line_to(host_gfx* gfx, double x, double y);
void host_gfx_stroke(host_gfx* gfx);
void host_gfx_fill(host_gfx* gfx);
/* Adds a rectangle whose corners are rounded with the given corner width and height. */
void host_gfx_rectangle_rounded(host_gfx* gfx, double x, double y, double width, double height, double corner_width,
                                double corner_height);
/* Fills a rectangle at once, replacing what lies under it; the path is left alone. */
void host_gfx_rectangle_fill_fast(host_gfx* gfx, double x, double y, double width, double height);
/* Draws one straight line at once in the current colour; the path is left alone. */
void host_gfx_line_draw_fast(host_gfx* gfx, double x1, double y1, double x2, double y2, double line_width);
/* Rounds to an integral value, halves away from zero.                             any thread */
double host_round(double value);

/* Image surfaces: four 8-bit channels per pixel. */
int32_t host_surface_get_width(void* surface);  /* device pixels */
int32_t host_surface_get_height(void* surface); /* device pixels */
/* Address of pixel (x, y) and the strides in bytes; NULL when the block cannot be had. */
unsigned char* host_surface_lock_pixels(void* surface, int32_t x, int32_t y, int32_t width, int32_t height,
                                        int32_t* row_stride, int32_t* pixel_stride);
void host_surface_unlock_pixels(void* surface, unsigned char* pixels);

#ifdef __cplusplus
} /* extern "C" */
#endif
