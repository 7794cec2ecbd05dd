/*
 * Assembles the context from the configuration, assets, icon and access data, and maps between
 * window entries and the program's own page URLs. The threaded entry point lends a job on its own
 * stack to a worker, which takes the assets out and leaves a context or an error text in it. The
 * caller reads that result after the join.
 */
#include "shell/core/app_context.h"

#include <pthread.h>

#include <cstring>

#include "shell/core/absolute_url.h"

namespace orvane_desktop {

std::variant<AppContext, std::string> build_app_context(AssetMap assets) {
  AppContext ctx;
  ctx.config = build_app_config();
  // On the heap the map keeps its address when the context is moved.
  ctx.assets = std::make_unique<const AssetMap>(std::move(assets));
  ctx.default_window_icon = make_default_icon(64);
  auto package = build_package_info(ctx.config);
  if (!package) return std::string("invalid version text \"") + ctx.config.version + "\"";
  ctx.package = std::move(*package);
  ctx.catalogue = build_permission_catalogue();
  ctx.access = build_access_table();
  return ctx;
}

std::string app_page_url(const std::string& entry_url) {
  if (entry_url.find("://") != std::string::npos) return entry_url;
  return std::string(kAppUrlBase) + (entry_url.starts_with('/') ? "" : "/") + entry_url;
}

bool is_app_page_url(std::string_view url) {
  const auto parsed = parse_absolute_url(url);
  return parsed && parsed->scheme == kAppScheme && parsed->host == kAppHost && !parsed->port &&
         parsed->username.empty() && parsed->password.empty();
}

namespace {

struct ContextJob {
  AssetMap assets;
  std::optional<std::variant<AppContext, std::string>> result;
};

void* context_thread_main(void* arg) {
  pthread_setname_np(pthread_self(), "generated-ctx");
  auto* job = static_cast<ContextJob*>(arg);
  job->result = build_app_context(std::move(job->assets));
  return nullptr;
}

}  // namespace

std::variant<AppContext, std::string> build_app_context_on_context_thread(AssetMap assets) {
  ContextJob job{std::move(assets), std::nullopt};
  pthread_attr_t attr;
  pthread_attr_init(&attr);
  int rc = pthread_attr_setstacksize(&attr, kContextThreadStack);
  pthread_t thread{};
  if (rc == 0) rc = pthread_create(&thread, &attr, &context_thread_main, &job);
  pthread_attr_destroy(&attr);
  if (rc != 0) return std::string("unable to create thread with 8MiB stack: ") + std::strerror(rc);
  // The worker writes into job on this stack frame, so the join must come before result is read
  // and before this function returns.
  pthread_join(thread, nullptr);
  if (!job.result) return std::string("the generated context failed during creation");
  if (auto* err = std::get_if<std::string>(&*job.result))
    return "the generated context failed during creation: " + *err;
  return std::move(*job.result);
}

}  // namespace orvane_desktop
