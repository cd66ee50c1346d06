# psp_precompile_console_headers(TARGET): the heavy headers that the
# console's files and its tests read (JSON, Asio's event loop and timer)
# are compiled once for the target, not parsed again in every file, which
# halves the time to rebuild one of them. Each file still includes what it
# uses: clang-tidy reads every file without them (the `lint` preset sets
# CMAKE_DISABLE_PRECOMPILE_HEADERS), so a missing include fails there.
function(psp_precompile_console_headers target)
  target_precompile_headers(${target} PRIVATE
    <nlohmann/json.hpp>
    <boost/asio/io_context.hpp>
    <boost/asio/steady_timer.hpp>)
endfunction()
