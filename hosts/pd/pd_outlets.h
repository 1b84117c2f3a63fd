// pd_outlets.h -- what the kit's teardown needs of the outlets.
#pragma once

namespace norv_pd {

// Drops the outlet records of an instance being freed (Pd frees its outlets with the object).
void forget_outlets(void* instance);

} // namespace norv_pd
