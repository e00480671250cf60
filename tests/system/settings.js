// The deployment settings of the build under test, as CMake hands them to the suites, so a build
// configured for another backend address is tested against that address.
function required(name) {
  const value = process.env[name];
  if (!value) throw new Error(`${name} is not set: run the suites through ctest, which passes the build's settings`);
  return value;
}

export const settings = {
  base_url: required('BRIVEL_BASE_URL'),
  anon_key: required('BRIVEL_ANON_KEY'),
  dashboard_url: required('BRIVEL_DASHBOARD_URL'),
  signup_url: required('BRIVEL_SIGNUP_URL'),
  font_service_url: required('BRIVEL_FONT_SERVICE_URL'),
};

// The port the dev backend must listen on for the program to reach it: the build's backend
// address has to name this machine.
export function backendPort() {
  const url = new URL(settings.base_url);
  if (url.protocol !== 'https:' || !['localhost', '127.0.0.1'].includes(url.hostname)) {
    throw new Error(
      `the page suites need a build whose BRIVEL_BASE_URL is https://localhost:<port>, not ${settings.base_url}`,
    );
  }
  return Number(url.port || 443);
}
