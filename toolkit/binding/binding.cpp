/*
 * Allocates each binding under shared ownership, with no listeners registered yet.
 */
#include "toolkit/binding/binding.h"

namespace toolkit {

std::shared_ptr<Float> NewFloat() { return std::make_shared<Float>(); }

std::shared_ptr<String> NewString() { return std::make_shared<String>(); }

}  // namespace toolkit
