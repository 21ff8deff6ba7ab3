class Point:
    def __init__(self, a, b, c):
        self.x = a
        self.y = b
        self.z = c
points = []
i = 0
while i < 1000000:
    points.append(Point(i, i + 1, i + 2))
    i = i + 1
total = 0
i = 0
while i < 1000000:
    p = points[i]
    total = total + p.x + p.y + p.z
    i = i + 1
print(total)
