/* A box for the Pd library's tests: it calls the host's any-thread routines (queue elements,
   clocks, deferred calls) from a thread of its own while Pd runs, counting where and how often
   its routines then run, and it passes freed, foreign and misaligned handles to them. */
#include "host/host.h"

#include <pthread.h>
#include <stdatomic.h>
#include <stdio.h>

/* A thread message starts a worker that sets one queue element and one clock over and over and
   defers a call every tenth pass, while the callbacks count themselves in the box. Both threads
   touch the counters, so they are atomic. The totals in a report are settled only once the worker
   is joined and Pd has run what was still waiting. A box has one worker at most: a new start and
   the freeing of the box both join the old one first. */
enum { worker_calls = 20000, defer_every = 10 };

typedef struct probe {
    host_instance_header header;
    void* clock;
    void* queue;
    pthread_t pd_thread; /* the thread that made the box: Pd's */
    pthread_t worker;
    /* Nonzero while worker names a thread not yet joined. The worker itself does not touch it, so
       a plain int is enough. */
    int working;
    atomic_int queue_runs, clock_fires, deferred, bad_arguments, off_pd_thread, worker_told_main;
} probe;

static host_class* probe_class;

static void note_thread(probe* x) {
    if (!pthread_equal(pthread_self(), x->pd_thread)) atomic_fetch_add(&x->off_pd_thread, 1);
}

static void clock_fired(void* owner) {
    probe* x = owner;
    note_thread(x);
    atomic_fetch_add(&x->clock_fires, 1);
}

static void queue_ran(void* owner) {
    probe* x = owner;
    note_thread(x);
    atomic_fetch_add(&x->queue_runs, 1);
}

static void deferred_call(void* object, void* data, int32_t argc, host_atom* argv) {
    probe* x = object;
    (void)data;
    note_thread(x);
    /* argc is tested first, so argv is not read when the count is wrong; 7 is what the worker
       packs. */
    if (argc != 1 || host_atom_get_long(argv) != 7) atomic_fetch_add(&x->bad_arguments, 1);
    atomic_fetch_add(&x->deferred, 1);
}

static void* work(void* self) {
    probe* x = self;
    if (host_is_main_thread()) atomic_fetch_add(&x->worker_told_main, 1);
    for (int i = 0; i < worker_calls; ++i) {
        host_queue_set(x->queue);
        /* A pass that unsets the clock sets it again at once: pass 5 unsets it, then sets it for 5
           % 3 = 2 ms. */
        if (i % 5 == 0) host_clock_unset(x->clock);
        host_clock_delay_ms(x->clock, i % 3);
        if (i % defer_every == 0) {
            host_atom a;
            host_atom_set_long(&a, 7);
            /* The atom lives on the worker's stack for this pass alone, so the call sees a 7
               reliably only if the host copied it. */
            host_defer(x, deferred_call, NULL, 1, &a);
        }
    }
    return NULL;
}

static void join_worker(probe* x) {
    if (!x->working) return;
    pthread_join(x->worker, NULL);
    x->working = 0;
}

static void probe_thread(probe* x) {
    join_worker(x);
    /* working stays 0 when the start fails, so join_worker does not wait for a thread that was not
       made. */
    x->working = pthread_create(&x->worker, NULL, work, x) == 0;
    if (!x->working) host_object_error(x, "probe: no thread");
}

static void probe_join(probe* x) { join_worker(x); }

static void probe_report(probe* x) {
    char text[256];
    snprintf(text, sizeof text,
             "probe: queue runs %d, clock fires %d, deferred %d of %d, bad arguments %d, off Pd's thread %d, "
             "worker told main %d",
             atomic_load(&x->queue_runs), atomic_load(&x->clock_fires), atomic_load(&x->deferred),
             worker_calls / defer_every, atomic_load(&x->bad_arguments), atomic_load(&x->off_pd_thread),
             atomic_load(&x->worker_told_main));
    host_object_post(x, text);
}

/* Each of these must be refused with the routine's error, and nothing run. */
static void probe_stale(probe* x) {
    static int foreign;
    void* freed_clock = host_clock_new(x, clock_fired);
    host_object_free(freed_clock);
    void* freed_queue = host_queue_new(x, queue_ran);
    host_queue_free(freed_queue);
    /* A freed handle, an address that was not a handle at all, and one a byte past a live handle. */
    void* clocks[] = {freed_clock, &foreign, (char*)x->clock + 1};
    void* queues[] = {freed_queue, &foreign, (char*)x->queue + 1};
    for (int i = 0; i < 3; ++i) {
        host_clock_delay_ms(clocks[i], 0);
        host_clock_unset(clocks[i]);
        host_queue_set(queues[i]);
    }
    host_object_post(x, "probe: stale handles passed");
}

static void* probe_new(host_symbol* name, int64_t argc, host_atom* argv) {
    (void)name;
    (void)argc;
    (void)argv;
    probe* x = host_object_alloc(probe_class);
    if (x == NULL) return NULL;
    x->pd_thread = pthread_self();
    x->working = 0;
    x->clock = host_clock_new(x, clock_fired);
    x->queue = host_queue_new(x, queue_ran);
    return x;
}

static void probe_free(void* object) {
    probe* x = object;
    /* The worker uses the clock and the queue element, so it must end before they are freed. */
    join_worker(x);
    host_object_free(x->clock);
    host_queue_free(x->queue);
}

void ext_main(void* host) {
    (void)host;
    probe_class = host_class_new("pdtest.probe", probe_new, probe_free, sizeof(probe), NULL, HOST_ARG_VARARGS);
    host_class_add_method(probe_class, (host_method)probe_thread, "thread", HOST_ARG_NONE);
    host_class_add_method(probe_class, (host_method)probe_join, "join", HOST_ARG_NONE);
    host_class_add_method(probe_class, (host_method)probe_report, "report", HOST_ARG_NONE);
    host_class_add_method(probe_class, (host_method)probe_stale, "stale", HOST_ARG_NONE);
    host_class_register(host_symbol_intern("box"), probe_class);
}
