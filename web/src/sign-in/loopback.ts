// Whether a host name is this machine's loopback interface: the
// development account service lives there, a hosted service never does.
export function isLoopbackHost(host: string): boolean {
  const name = host.toLowerCase();
  return name === 'localhost' || name === '[::1]' || /^127(\.\d{1,3}){3}$/.test(name);
}
