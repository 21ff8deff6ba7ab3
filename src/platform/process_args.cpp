/*
 * Holds the arguments in one heap vector made on first use; set_process_args moves a new list in,
 * and process_args hands out a reference to it.
 */
#include "platform/process_args.h"

namespace kestrin {
namespace {

std::vector<std::string>& stored_args() {
    static std::vector<std::string>* args = new std::vector<std::string>();
    return *args;
}

}  // namespace

void set_process_args(std::vector<std::string> args) { stored_args() = std::move(args); }
const std::vector<std::string>& process_args() { return stored_args(); }

}  // namespace kestrin
