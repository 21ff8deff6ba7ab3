# Fetches the URL given as the first argument 1,000 times and prints the total length.
import sys
import urllib.request

url = sys.argv[1]
# No proxy from the environment, as in Kestrin's client.
opener = urllib.request.build_opener(urllib.request.ProxyHandler({}))
total = 0
for _ in range(1000):
    with opener.open(url) as response:
        total += len(response.read().decode("utf-8", "replace"))
print(total)
