// outlets.h -- outlets of instances and the recording receiver behind each.
#ifndef ZELK_RUNTIME_OUTLETS_H
#define ZELK_RUNTIME_OUTLETS_H

namespace zelk::detail {

// Frees the outlets of an object that is being freed. Main thread.
void forget_outlets(void* object);

} // namespace zelk::detail

#endif // ZELK_RUNTIME_OUTLETS_H
