// links: converter_core
// The GENEPOP conversion on arbitrary text.
#include <cstddef>
#include <cstdint>
#include <sstream>
#include <string_view>

#include "converter/genepop.h"
#include "platform/convert.h"

namespace {

// Bytes of the allele-count file for these counts, near enough.
double output_size(const GenepopCounts& counts)
{
    double per_population = 0;
    for (int k : counts.max_allele) per_population += 20.0 + 4.0 * k;
    return per_population * counts.nb_populations();
}

// Whether the text holds no control character but line ends, as it reaches the terminal.
bool shows_as_it_stands(std::string text)
{
    for (char& c : text)
        if (c == '\n') c = ' ';
    return platform::escape_controls(text) == text;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size)
{
    const std::string_view text(reinterpret_cast<const char*>(data), size);
    const GenepopReading reading = read_genepop(text);
    // A refusal always carries its message.
    if (!reading.ok() && reading.message.empty()) __builtin_trap();
    // Whatever the file holds, a message drives no terminal: every control character is escaped,
    // also where a quoted text is cut.
    if (!shows_as_it_stands(reading.message)) __builtin_trap();
    for (const std::string& w : reading.warnings)
        if (!shows_as_it_stands(w)) __builtin_trap();
    // Every population block repeats every locus up to its largest code, so a few bytes of
    // "Pop" lines can ask for megabytes of output; the writer is driven only on sizes that
    // keep each input well under a second.
    if (reading.ok() && output_size(reading.counts) < 2e6) {
        std::ostringstream out;
        if (!write_allele_file(reading.counts, out)) __builtin_trap();
    }
    return 0;
}
