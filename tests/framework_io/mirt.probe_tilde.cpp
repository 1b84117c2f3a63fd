// The probe's main source file: its name gives the host class name "mirt.probe~".
#include "tests/support/probe_box_class.h"

MIRT_EXPORT_CLASS(probe::mirt_probe)
