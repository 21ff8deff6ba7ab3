#include "main/run_source.h"

#include <new>

#include "interpreter/interpreter.h"
#include "parser/parse.h"
#include "platform/console_io.h"
#include "platform/interrupt.h"
#include "platform/terminal.h"
#include "support/char_class.h"
#include "support/utf8.h"

namespace kestrin {

Result<void> run_source(std::string_view text, const std::filesystem::path& base_dir) {
    try {
        Result<StmtList> program = parse_source(text);
        if (!program) return program.take_error();
        Interpreter interpreter;
        interpreter.base_dir = base_dir;
        return interpreter.run(std::move(*program));
    } catch (const std::bad_alloc&) {
        // Memory ran out, or a builtin was asked for a result that can never fit. The
        // run ends here (no script can catch this); the interpreter and everything it
        // held are released by now.
        return fail("out of memory");
    }
}

int run_shell() {
    write_stdout("Kestrin Programming Language v1.0\nType 'exit' or 'quit' to exit\n");
    catch_interrupts();
    std::string line;
    for (;;) {
        clear_interrupt();
        // Raw mode lives on from line to line, but a line is typed with echo and ends at
        // Enter only with the terminal's own settings: they are put back while it is
        // read, from before the prompt shows, so what is typed at the prompt is cooked.
        bool raw = leave_raw_mode();
        if (!write_stdout("kestrin> ")) return 0;  // nobody is listening any more
        LineStatus status = read_stdin_line(line);
        if (raw) enter_raw_mode();
        if (status == LineStatus::Interrupted) {  // Ctrl-C at the prompt: the line is dropped
            write_stdout("\n");
            continue;
        }
        if (status != LineStatus::Ok || !utf8::is_valid(line)) return 0;
        std::string code(trim_white_space(line));
        if (code.empty()) continue;
        if (code == "exit" || code == "quit") {
            write_stdout("Goodbye!\n");
            return 0;
        }
        if (code.back() != ';' && code.back() != '}') code += ';';
        Result<void> r = run_source(code, ".");
        if (r && interrupt_raised()) r = fail("Kesildi");  // a wait was cut short at its end
        if (!r) write_stderr("Error: " + r.error() + "\n");
    }
}

}  // namespace kestrin
