// links: converter_core
// The GENEPOP conversion on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <string_view>

#include "converter/genepop.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const ConversionResult result = convert_genepop_text(text);
    // A refusal always carries its message.
    if (!result.ok() && result.message.empty()) __builtin_trap();
    return 0;
}
