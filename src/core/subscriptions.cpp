/*
 * Ends an owner's bus presence, handlers first, then scheduled code, by address.
 */
#include "core/subscriptions.h"

namespace quorrel {

Subscriptions::~Subscriptions() { end(); }

void Subscriptions::end() {
    bus_.forget(owner_);
    bus_.cancel_owner(owner_);
}

}  // namespace quorrel
