#pragma once

namespace foliator {

// The whole program on the host: arguments, wiring of the parts, the run.
int program_main(int argc, char** argv);

} // namespace foliator
