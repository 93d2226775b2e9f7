/*
 * Binds _Net to base's HTTP layer. Download and PostFields block on SYS_HttpRequest and return the
 * result code, the answer and its length, logging any failure. Perform queues a job and returns
 * what SYS_HttpJobAdd gives. Option answers status, progress, result and control requests chosen
 * by a numeric code. It checks the code and any job id before its switch and runs the switch while
 * holding the jobs lock; codes 20 to 26 need a job.
 */
#include "app/script/LuaF_net.h"

#include <lua.hpp>

#include <cmath>
#include <string>

#include "base/LUA_args.h"
#include "base/LUA_state.h"
#include "base/dbg_console.h"
#include "base/s_http.h"

namespace {

// Pushes the code, the answer bytes and their length, in that order, whether or not the request
// failed. A nonzero code is also logged with its description.
int PushSync(lua_State* L, const char* function, const std::string& url, int result, const std::string& answer) {
  if (result != 0)
    S_ConsolePrintfE("_Net.%s %s failed: %d %s\n", function, url.c_str(), result, SYS_HttpDescribe(result).c_str());
  lua_pushnumber(L, result);
  lua_pushlstring(L, answer.data(), answer.size());
  lua_pushnumber(L, double(answer.size()));
  return 3;
}

int luaF_Net_Download(lua_State* L) {
  const std::string url = LUA_BytesArg(L, 1);
  std::string answer;
  // Null fields make this a plain request; PostFields passes its fields at this position instead.
  const int result = SYS_HttpRequest(url, &answer, nullptr);
  return PushSync(L, "Download", url, result, answer);
}

int luaF_Net_PostFields(lua_State* L) {
  const std::string url = LUA_BytesArg(L, 1), fields = LUA_BytesArg(L, 2);
  std::string answer;
  const int result = SYS_HttpRequest(url, &answer, &fields);
  return PushSync(L, "PostFields", url, result, answer);
}

int luaF_Net_Perform(lua_State* L) {
  const double kind = lua_tonumber(L, 1);
  // NaN or a magnitude above 2e9 becomes kind 0 instead of an out-of-range conversion; 3.7 becomes
  // 3.
  const int k = std::isnan(kind) || std::fabs(kind) > 2e9 ? 0 : int(kind);
  lua_pushnumber(L, SYS_HttpJobAdd(k, LUA_BytesArg(L, 2), LUA_BytesArg(L, 3)));
  return 1;
}

int luaF_Net_Option(lua_State* L) {
  // The code is range-checked before it becomes an int: 1e300, inf and NaN name no code.
  const double codeNumber = lua_tonumber(L, 1);
  if (!LUA_NumberFitsInt(codeNumber)) {
    S_ConsolePrintfE("_Net.Option: unknown code %g\n", codeNumber);
    return 0;
  }
  const int code = int(codeNumber);
  // The guard lives until the function returns, so the job looked up below is read while the jobs
  // lock is held.
  const auto guard = SYS_HttpJobsLock();
  SYS_HttpJobPtr job;
  uint32_t id = 0;
  // A second argument, when given, must name a live job even for codes that do not use one; if it
  // does not, nothing is returned.
  if (lua_gettop(L) >= 2) {
    id = LUA_IdArg(L, 2);
    job = SYS_HttpJobFind(id);
    if (!job) {
      S_ConsolePrintfE("_Net.Option %d: no job %.0f\n", code, lua_tonumber(L, 2));
      return 0;
    }
  }
  if (code >= 20 && code <= 26 && !job) {
    S_ConsolePrintfE("_Net.Option %d: needs a job id\n", code);
    return 0;
  }
  // Read once before the switch, so codes 1 to 3 report from one copy of the status.
  const sys_http_status_s status = SYS_HttpJobsStatus();
  switch (code) {
    case 1:
      LUA_PushFlag(L, status.worker_running);
      return 1;
    case 2:
      LUA_PushFlag(L, status.last_succeeded);
      return 1;
    case 3:
      LUA_PushFlag(L, status.worker_running);
      lua_pushnumber(L, status.current_id);
      lua_pushnumber(L, status.current_start);
      return 3;
    case 10:
      SYS_HttpJobsStop(true);
      return 0;
    case 11:
    // Codes 11 and 12 both stop with false; code 10 passes true.
    case 12:
      SYS_HttpJobsStop(false);
      return 0;
    case 20:
      lua_pushnumber(L, job->download_now);
      lua_pushnumber(L, job->download_total);
      lua_pushnumber(L, job->upload_now);
      lua_pushnumber(L, job->upload_total);
      lua_pushnumber(L, job->download_time_left);
      lua_pushnumber(L, job->upload_time_left);
      return 6;
    case 21:
      SYS_HttpJobReportFailure(id, *job);
      lua_pushnumber(L, job->result);
      // A pointer into the job's own answer bytes, not a copy; code 22 pushes the same bytes as a
      // string.
      lua_pushlightuserdata(L, job->answer.data());
      lua_pushnumber(L, double(job->answer.size()));
      return 3;
    case 22:
      SYS_HttpJobReportFailure(id, *job);
      lua_pushnumber(L, job->result);
      lua_pushlstring(L, job->answer.data(), job->answer.size());
      lua_pushnumber(L, double(job->answer.size()));
      return 3;
    case 23:
      SYS_HttpJobRemove(id);
      lua_pushnumber(L, 1);
      return 1;
    case 24:
      SYS_HttpJobRestart(*job);
      lua_pushnumber(L, 1);
      return 1;
    case 25:
      SYS_HttpJobReportFailure(id, *job);
      // 0 while the job is pending or busy, then 1 for result 0 and 2 for any other result.
      lua_pushnumber(L, job->pending || job->busy ? 0 : (job->result == 0 ? 1 : 2));
      return 1;
    case 26:
      // Time since the job's last recorded progress, on SYS_HttpGlobalTime's clock.
      lua_pushnumber(L, SYS_HttpGlobalTime() - job->last_progress_time);
      return 1;
    default:
      S_ConsolePrintfE("_Net.Option: unknown code %d\n", code);
      return 0;
  }
}

const luaL_Reg kNetFunctions[] = {
    {"Download", luaF_Net_Download},
    {"PostFields", luaF_Net_PostFields},
    {"Perform", luaF_Net_Perform},
    {"Option", luaF_Net_Option},
    {nullptr, nullptr},
};

}  // namespace

void luaF_Net_Open(lua_State* L) {
  // luaL_register leaves the table on the stack; the pop returns the stack to the caller's state.
  luaL_register(L, "_Net", kNetFunctions);
  lua_pop(L, 1);
}
