// Shared by every kernel: the workgroup shape comes from specialization
// constants 0 (x) and 1 (y), so one module serves whatever grid the host
// chose; the module's own size is 1 by 1.
layout(local_size_x_id = 0, local_size_y_id = 1, local_size_z = 1) in;

// Float add on a word buffer through compare-exchange: the loop retries until
// no other invocation changed the word between the read and the exchange, so
// every addition lands.
#define ATOMIC_ADD_FLOAT_BITS(buffer, index, value)                                   \
    {                                                                                \
        uint current_ = buffer[index];                                               \
        for (;;) {                                                                   \
            uint next_ = floatBitsToUint(uintBitsToFloat(current_) + (value)); \
            uint seen_ = atomicCompSwap(buffer[index], current_, next_);       \
            if (seen_ == current_)                                                   \
                break;                                                               \
            current_ = seen_;                                                        \
        }                                                                            \
    }
