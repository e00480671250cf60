/*
 * Runs the development backend as a node child process for the tests and calls its control port
 * over HTTP. The constructor makes a temporary data folder, forks and execs node with stdout piped
 * back, and reads one READY line that carries the service and control addresses. The destructor
 * terminates the child, reaps it and removes the folder. Each control method is a single
 * control_call, which faults on a transport failure or on a status outside 2xx.
 */
#include "dev_backend.h"

#include <fcntl.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <string>

#include "platform/base_names.h"
#include "platform/http.h"

namespace brivel::testing {

DevBackend::DevBackend() {
    char tmpl[] = "/tmp/brivel-network-XXXXXX";
    if (!mkdtemp(tmpl)) fault("mkdtemp failed");
    // mkdtemp replaced the trailing XXXXXX inside tmpl, so this keeps the unique folder name.
    m_data_dir = tmpl;

    int out[2];
    if (pipe(out) != 0) fault("pipe failed");
    const std::string script = std::string(BRIVEL_SOURCE_DIR) + "/tools/dev-backend/index.js";
    // Port 0 lets the backend choose free ports; the ports it chose come back in the READY line.
    std::string args[] = {"node", script, "--data", m_data_dir, "--port", "0", "--control-port", "0"};
    char* argv[] = {args[0].data(), args[1].data(), args[2].data(), args[3].data(), args[4].data(),
                    args[5].data(), args[6].data(), args[7].data(), nullptr};
    m_pid = fork();
    if (m_pid < 0) fault("fork failed");
    if (m_pid == 0) {
        // The backend goes with the test binary, also when a test aborts it.
        prctl(PR_SET_PDEATHSIG, SIGTERM);
        // The child's stdout becomes the pipe's write end, so the parent can read READY. The child
        // then closes both original ends.
        dup2(out[1], STDOUT_FILENO);
        close(out[0]);
        close(out[1]);
        execvp("node", argv);
        // This is reached only when execvp fails. _exit skips the atexit handlers and stdio
        // buffers copied from the parent, and 127 is the shell's usual code for a command not
        // found.
        _exit(127);
    }
    // The parent closes its write end, so the read below sees end of file if the child exits
    // before printing a line.
    close(out[1]);

    // READY {"url":...,"control":...}
    std::string line;
    char c;
    while (read(out[0], &c, 1) == 1 && c != '\n') line += c;
    close(out[0]);
    const std::string prefix = "READY ";
    // rfind at position 0 is a prefix test. Any other first line, including an empty one, faults
    // and shows its text.
    if (line.rfind(prefix, 0) != 0) fault("dev backend did not start: " + line);
    Json ready = Json::parse(line.substr(prefix.size()));
    m_url = ready.at("url").get<std::string>();
    m_control = ready.at("control").get<std::string>();
}

DevBackend::~DevBackend() {
    if (m_pid > 0) {
        // SIGTERM followed by a blocking waitpid, so the child is gone before its data folder is
        // removed.
        kill(m_pid, SIGTERM);
        int status = 0;
        waitpid(m_pid, &status, 0);
    }
    std::error_code ec;
    // The error_code overload keeps a failed removal from throwing out of the destructor.
    std::filesystem::remove_all(m_data_dir, ec);
}

Json DevBackend::control_call(const std::string& method, const std::string& path, const Json* body) {
    auto client = platform::new_http_client();
    auto req = platform::build_request(method, m_control + path);
    // The request log carries whole bodies, images included.
    platform::set_answer_limit(req, std::size_t{1} << 30);
    if (body) {
        platform::add_header(req, "Content-Type", "application/json");
        platform::set_request_body(req, body->dump());
    }
    auto answer = platform::send_request(client, req);
    if (!answer) fault("control call failed: " + answer.error_text());
    // status / 100 accepts only 200 to 299: a 404, for example, faults with the path and the body.
    if (answer->status / 100 != 2)
        fault("control call " + path + " answered " + std::to_string(answer->status) + ": " + answer->body);
    // An empty body becomes JSON null instead of a parse error.
    if (answer->body.empty()) return nullptr;
    return Json::parse(answer->body);
}

void DevBackend::inject(const Json& rule) {
    control_call("POST", "/inject", &rule);
}
void DevBackend::reset() {
    Json empty = Json::object();
    control_call("POST", "/reset", &empty);
}
Json DevBackend::requests() {
    return control_call("GET", "/requests", nullptr);
}
Json DevBackend::rows(const std::string& user_id) {
    // An empty id asks for every row.
    return control_call("GET", user_id.empty() ? "/rows" : "/rows?user_id=" + user_id, nullptr);
}
Json DevBackend::objects() {
    return control_call("GET", "/objects", nullptr);
}
Json DevBackend::create_user(const std::string& email, const std::string& password) {
    Json body = {{"email", email}, {"password", password}};
    return control_call("POST", "/users", &body);
}
Json DevBackend::token_for(const std::string& email, int ttl) {
    Json body = {{"email", email}, {"ttl", ttl}};
    return control_call("POST", "/token", &body);
}

DevBackend& dev_backend() {
    // Stopped by the static's destructor at exit, after every test of the binary.
    static DevBackend backend;
    return backend;
}

}  // namespace brivel::testing
